// The fixed option lists of the main dialog and the distance estimate behind
// the sensitivity slider. Read-only for the whole run.
#pragma once

#include <array>

namespace veltrane {

// Entry i of each list is what the record stores as i (Wiegand: i + 1).
extern const std::array<const char*, 2> TriggerModeNames;  // "按键", "自动"
extern const std::array<const char*, 2> WorkModeNames;     // "读卡号", "读内容"
extern const std::array<const char*, 2> WiegandNames;      // "26", "34"

// Estimated reading distance in centimetres, indexed by
// (enhance checked ? 4 : 0) + slider position (0 = "低" ... 3 = "高").
extern const std::array<int, 8> DistanceTable;

constexpr int kSliderMax = 3;

}  // namespace veltrane
