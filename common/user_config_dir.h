// The per-user directory of the tool's own files: the port aliases, and
// config.ini when the tool is started from the desktop menu.
#pragma once

#include <string>
#include <system_error>

namespace veltrane {

// Linux: $XDG_CONFIG_HOME/veltrane, or ~/.config/veltrane (a relative
// XDG_CONFIG_HOME is invalid and ignored). Windows: %APPDATA%\Veltrane.
// Empty when no home directory can be found. Nothing is created.
std::string UserConfigDir();

// Where that is, as the usage texts tell it ("%APPDATA%\\Veltrane").
extern const char kUserConfigDirText[];

// Makes `dir` (UserConfigDir()'s answer) when it is missing. Returns "" when
// it is there as a directory now; otherwise why not, in Chinese, naming the
// directory ("找不到用户的主目录" for an empty `dir`). The window and the
// command-line tool tell it in their own way.
std::string MakeUserConfigDir(const std::string& dir);

// Why the directory cannot be used, in Chinese, with the system's words.
std::string UserConfigDirCause(const std::error_code& error);

}  // namespace veltrane
