// What veltrane-cli --help and --version print.
#pragma once

#include <string>

namespace veltrane::cli {

// The usage, with what requests a stop on this platform.
std::string UsageText();
// "veltrane-cli <version>"
extern const char kVersionText[];

}  // namespace veltrane::cli
