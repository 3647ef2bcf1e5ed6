// The per-user directory of the tool's own files: the port aliases, and
// config.ini when the tool is started from the desktop menu.
#pragma once

#include <string>

namespace veltrane {

// Linux: $XDG_CONFIG_HOME/veltrane, or ~/.config/veltrane (a relative
// XDG_CONFIG_HOME is invalid and ignored). Windows: %APPDATA%\Veltrane.
// Empty when no home directory can be found. Nothing is created.
std::string UserConfigDir();

}  // namespace veltrane
