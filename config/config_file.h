// config.ini: the remembered port and the settings last sent to the reader.
#pragma once

#include <string>

#include "config/file_access.h"
#include "device/device_settings.h"

namespace veltrane {

// The current directory followed by "config.ini".
std::string MakeConfigPath();

// Builds the path into `configPath`, fills `settings` from the file and
// returns the remembered port number ([CONFIG] Comm). When the file cannot
// be read (missing, not a regular file, no permission) the settings are the
// 14 defaults and the defaults are written; `defaultsSaved`, when given,
// tells whether that write worked (it is left ok when nothing was written).
int LoadConfig(std::string& configPath, DeviceSettings& settings,
               FileStatus* defaultsSaved = nullptr);

// The record a fresh config.ini gives, read from the very defaults LoadConfig
// writes (the radio address as the file's "47867", the Wiegand position).
DeviceSettings DefaultSettings();

// Fills `settings` from the file at `path` as LoadConfig does, without
// creating anything: a missing or unreadable file or key reads as 0.
void ReadSettings(const std::string& path, DeviceSettings& settings);

// The same from a file's content already read. False when the text holds
// none of the settings' keys (it is no config.ini at all).
bool ReadSettingsText(const std::string& content, DeviceSettings& settings);

// Saves the record just sent (not Comm, not RadioAddr) in one replacement.
FileStatus SaveConfig(const DeviceSettings& settings, const std::string& configPath);

// Writes [CONFIG] Comm.
FileStatus SavePortNumber(int portNumber, const std::string& configPath);

// "无法保存 config.ini：" and the cause in Chinese.
std::string ConfigSaveFailureText(const FileStatus& status);

}  // namespace veltrane
