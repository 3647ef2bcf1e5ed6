// The rules between the dialog's controls and the settings record: showing a
// record, collecting one, the trigger rule and the distance estimate. Pure
// functions over DialogValues/ListStates, so they are tested without wx.
#pragma once

#include <string>

#include "device/device_settings.h"
#include "device/settings_fields.h"  // the password range and its texts
#include "ui/dialog_values.h"

namespace veltrane {

// DistanceTable[(enhance != 0 ? 4 : 0) + position], position clamped to 0..3.
int DistanceFor(int enhance, int position);

// The trigger rule for `triggerIndex` (-1: no selection). Index 0 ("按键")
// forces channel 1 on, channels 2 and 3 and the repeat block off, and returns
// false: the four boxes are to be disabled. Any other index changes nothing
// and returns true: the boxes are to be enabled.
bool ApplyTriggerRule(int triggerIndex, DialogValues& values);

// Record to controls: the lists, the slider, the password, the check boxes,
// the delay and the distance, from the record as loaded from config.ini.
void ShowRecord(const DeviceSettings& record, DialogValues& values, ListStates& lists);

// Controls to record (everything after reading the values): bytes no rule
// names keep what the record held.
void CollectRecord(const DialogValues& values, const ListStates& lists, DeviceSettings& record);

}  // namespace veltrane
