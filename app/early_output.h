// Where the text of --help and --version goes: standard output, or on
// Windows, where the window program has no console of its own, a message
// box when standard output leads nowhere.
#pragma once

#include <string>

namespace veltrane {

void ShowEarlyText(const std::string& text);

}  // namespace veltrane
