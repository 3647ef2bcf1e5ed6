// The window program's only options: --help and --version print and end
// the program before the card issuer is bound or any window exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// The text to print for the first --help (-h) or --version among the
// arguments after the program name; nullopt when neither is there (the
// window then starts as always).
std::optional<std::string> EarlyOptionText(const std::vector<std::string>& args);

}  // namespace veltrane
