// config.ini: the remembered port and the settings last sent to the reader.
#pragma once

#include <string>

#include "device/device_settings.h"

namespace veltrane {

// The current directory followed by "/config.ini".
std::string MakeConfigPath();

// Builds the path into `configPath`, writes the 14 defaults when the file
// cannot be opened, fills `settings` from the file and returns the
// remembered port number ([CONFIG] Comm).
int LoadConfig(std::string& configPath, DeviceSettings& settings);

// Fills `settings` from the file at `path` as LoadConfig does, without
// creating anything: a missing file or key reads as 0.
void ReadSettings(const std::string& path, DeviceSettings& settings);

// Saves the record just sent (not Comm, not RadioAddr).
void SaveConfig(const DeviceSettings& settings, const std::string& configPath);

// Writes [CONFIG] Comm.
void SavePortNumber(int portNumber, const std::string& configPath);

}  // namespace veltrane
