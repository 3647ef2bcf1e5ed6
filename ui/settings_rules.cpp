/*
 * Converts between the settings record and the dialog's values both ways: ShowRecord spreads
 * record bytes over list indices, check states, texts and the slider, and CollectRecord packs them
 * back, leaving bytes it does not name untouched; both paths share the inverted slider and the
 * distance lookup.
 */
#include "ui/settings_rules.h"

#include <algorithm>

#include "common/decimal.h"
#include "ui/option_tables.h"

namespace veltrane {

namespace {

using F = DeviceSettings;

// Keeps the low byte only: -1 becomes 0xFF and 300 becomes 44.
uint8_t Low8(int v) { return static_cast<uint8_t>(v & 0xFF); }

// A record byte is a list index read as a signed byte; anything outside the
// list selects nothing.
int ListIndex(uint8_t byte, std::size_t count) {
  const int index = SignedByte(byte);
  // With a two-entry list, byte 2 gives -1 and the list shows no selection.
  return index >= 0 && static_cast<std::size_t>(index) < count ? index : -1;
}

}  // namespace

int DistanceFor(int enhance, int position) {
  // Out-of-range positions are clamped rather than rejected: enhance 1 with position 2 reads entry
  // 6, 210, and position 7 clamps to 3.
  position = std::clamp(position, 0, kSliderMax);
  return DistanceTable[(enhance != 0 ? 4 : 0) + position];
}

bool ApplyTriggerRule(int triggerIndex, DialogValues& values) {
  // No selection (-1) counts as a non-zero index and enables the boxes.
  if (triggerIndex != 0) return true;
  values.channel1 = 1;
  values.channel2 = 0;
  values.channel3 = 0;
  values.repeatBlock = 0;
  return false;
}

void ShowRecord(const DeviceSettings& record, DialogValues& values, ListStates& lists) {
  lists.workMode = ListIndex(record[F::kWorkMode], WorkModeNames.size());
  lists.trigger = ListIndex(record[F::kTriggerMode], TriggerModeNames.size());
  lists.wiegand = ListIndex(record[F::kWiegand], WiegandNames.size());
  values.password = record.Password();
  values.channel1 = record[F::kChannels];
  values.channel2 = record[F::kChannels + 1];
  values.channel3 = record[F::kChannels + 2];
  values.repeatBlock = record[F::kKeepAlive];
  values.cardSync = record[F::kCardSync];
  const uint8_t delay = record[F::kDelay];
  if (delay != 0) {
    values.outputEnable = 1;
    values.delayText = std::to_string(SignedByte(delay));
  } else {
    // The delay text keeps whatever it showed: an output switched off in the
    // record does not wipe the number the user may want back.
    values.outputEnable = 0;
  }
  values.remote = record[F::kRemote];
  values.enhance = EnhanceOn(record) ? 1 : 0;
  // The slider runs opposite to the stored level: level 1 shows at position 2.
  lists.slider = kSliderMax - SensitivityLevel(record);
  values.distanceText = std::to_string(DistanceFor(values.enhance, lists.slider));
}

void CollectRecord(const DialogValues& values, const ListStates& lists, DeviceSettings& record) {
  record.SetPassword(static_cast<uint16_t>(values.password & 0xFFFF));
  record.SetRadioAddr(kRadioAddress);

  const int channels[] = {values.channel1, values.channel2, values.channel3};
  int count = 0;
  // Checked channels are packed from the first slot: with only 2 and 3 checked, the first two
  // slots get 2 and 3 and the count is 2, while the third slot keeps its old byte.
  for (int n = 1; n <= 3; ++n) {
    if (channels[n - 1] != 0) {
      record[F::kChannels + count] = static_cast<uint8_t>(n);
      ++count;
    }
  }
  record[F::kChannelCount] = static_cast<uint8_t>(count);

  record[F::kWorkMode] = Low8(lists.workMode);
  record[F::kTriggerMode] = Low8(lists.trigger);
  // No selection (-1) writes 0 here; the other two lists write 0xFF for it.
  record[F::kWiegand] = Low8(lists.wiegand + 1);
  record[F::kKeepAlive] = Low8(values.repeatBlock);
  record[F::kCardSync] = Low8(values.cardSync);
  record[F::kDelay] = values.outputEnable != 0 ? Low8(AtoiSaturating(values.delayText)) : 0;
  record[F::kRemote] = Low8(values.remote);

  const int position = std::clamp(lists.slider, 0, kSliderMax);
  SetSensitivity(record, kSliderMax - position, values.enhance != 0);
}

}  // namespace veltrane
