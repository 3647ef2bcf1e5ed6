#include "ui/option_tables.h"

namespace veltrane {

const std::array<const char*, 2> TriggerModeNames = {u8"按键", u8"自动"};
const std::array<const char*, 2> WorkModeNames = {u8"读卡号", u8"读内容"};
const std::array<const char*, 2> WiegandNames = {"26", "34"};

const std::array<int, 8> DistanceTable = {50, 70, 100, 140, 110, 150, 210, 280};

}  // namespace veltrane
