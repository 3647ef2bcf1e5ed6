// The window program takes no arguments beyond --help, --version and
// --user-config, and still opens its window whatever it is given. What it
// ignores it does not ignore silently: a word that looks like an option
// earns a one-line warning on standard error, so that a mistyped option is
// noticed instead of quietly doing nothing.
#pragma once

#include <string>
#include <vector>

namespace veltrane {

// One warning line (without the line end) for each argument after the
// program name that looks like an option but is none of the program's own
// nor of the toolkit's (ToolkitOptionNames). Words that do not begin with
// "-", the word "-" itself and everything after "--" are ignored without a
// word, as the window ignores them.
std::vector<std::string> IgnoredOptionWarnings(const std::vector<std::string>& args);

// The options the toolkit takes out of the command line by itself (GTK's
// --display and its kind), each as "--name"; they take their value as
// "--name=value" or in the next word. Empty where the toolkit takes none.
// Defined per platform.
const std::vector<std::string>& ToolkitOptionNames();

}  // namespace veltrane
