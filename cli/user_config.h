// --user-config: the tool reads the config.ini the window keeps when it is
// started from the Start menu or the desktop menu (the window's own
// --user-config), in the user's configuration directory.
#pragma once

#include <string>

#include "cli/command_line.h"

namespace veltrane::cli {

// For a line with --user-config: makes `dir` (UserConfigDir()) when it is
// missing, as the window does, and points --from into it: a relative --from
// is taken from `dir`, none at all means `dir`'s config.ini. Returns "" then;
// otherwise the refusal (Chinese, one line), with the command line as it was.
std::string TakeUserConfigDir(CommandLine* cl, const std::string& dir);

}  // namespace veltrane::cli
