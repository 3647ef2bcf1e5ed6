// Started from the desktop menu the working directory is the home
// directory, and config.ini would land there. The desktop entry passes
// --user-config instead: the tool then works in the user's configuration
// directory (~/.config/veltrane), made when missing.
#pragma once

#include <string>

#include "common/message_box.h"

namespace veltrane {

extern const char kUserConfigOption[];  // "--user-config"

// Takes every kUserConfigOption out of argv (the toolkit never sees it) and,
// when there was one, makes `dir` the working directory, creating it first.
// Returns "" when that worked or nothing was asked; otherwise why not (the
// working directory then stays as it was).
std::string EnterUserConfigDirIfAsked(int& argc, char** argv, const std::string& dir);

// The same for the process, in `dir` (the user's configuration directory).
// A failure is shown in a box as well as on stderr (started from a desktop
// launcher or the Start menu there is no visible stderr) and false is
// returned: the tool then ends without writing anything. It never carries
// on where it was started, which is the install folder when started from
// the Start menu.
bool StartInUserConfigDirIfAsked(int& argc, char** argv, const std::string& dir, MessageBoxes& boxes);

// The box's text for a failure EnterUserConfigDirIfAsked gave.
std::string UserConfigFailureText(const std::string& failure);

}  // namespace veltrane
