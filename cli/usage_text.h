// What veltrane-cli --help and --version print.
#pragma once

namespace veltrane::cli {

extern const char kUsageText[];
// "veltrane-cli <version>"
extern const char kVersionText[];

}  // namespace veltrane::cli
