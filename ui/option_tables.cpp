#include "ui/option_tables.h"

#include "device/settings_fields.h"

namespace veltrane {

// The lists show the record's words, in the order of the values they store.
const std::array<const char*, 2> TriggerModeNames = {kTriggerWords[0].chinese, kTriggerWords[1].chinese};
const std::array<const char*, 2> WorkModeNames = {kWorkModeWords[0].chinese, kWorkModeWords[1].chinese};
const std::array<const char*, 2> WiegandNames = {kWiegandWords[0].chinese, kWiegandWords[1].chinese};

const std::array<int, 8> DistanceTable = {50, 70, 100, 140, 110, 150, 210, 280};

}  // namespace veltrane
