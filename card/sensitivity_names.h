// Names of the sensitivity level codes 0 (highest) to 3 (lowest); the card
// report prints them and the sensitivity slider is labelled with them.
#pragma once

#include <array>
#include <string>

namespace veltrane {

extern const std::array<std::string, 4> SensitivityNames;

}  // namespace veltrane
