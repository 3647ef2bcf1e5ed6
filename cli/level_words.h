// The words for the sensitivity level codes 0 (highest) to 3 (lowest), as
// --sensitivity takes them and the JSON output gives them.
#pragma once

namespace veltrane::cli {

inline constexpr const char* kLevelWords[] = {"high", "higher", "medium", "low"};

}  // namespace veltrane::cli
