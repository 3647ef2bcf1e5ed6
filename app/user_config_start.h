// Started from the desktop menu the working directory is the home
// directory, and config.ini would land there. The desktop entry passes
// --user-config instead: the tool then works in the user's configuration
// directory (~/.config/veltrane), made when missing.
#pragma once

#include <string>

namespace veltrane {

extern const char kUserConfigOption[];  // "--user-config"

// Takes every kUserConfigOption out of argv (the toolkit never sees it) and,
// when there was one, makes `dir` the working directory, creating it first.
// Returns "" when that worked or nothing was asked; otherwise why not (the
// working directory then stays as it was).
std::string EnterUserConfigDirIfAsked(int& argc, char** argv, const std::string& dir);

// The same for the process: the user's configuration directory, failures
// told on stderr (the tool then carries on where it was started).
void EnterUserConfigDirIfAsked(int& argc, char** argv);

}  // namespace veltrane
