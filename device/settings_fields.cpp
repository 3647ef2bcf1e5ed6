/*
 * Reads and writes the settings record's fields. Helpers decode the packed bytes: the sensitivity
 * byte holds a level in its low two bits plus an enhancement-off bit, and the channel slots follow
 * a count byte. kSettingsFields pairs each field with a reader that yields its FieldValue and a
 * writer that stores one. RecordAsWindowSends reshapes a loaded record as the window would before
 * sending it, and FieldNamed looks a field up by name.
 */
#include "device/settings_fields.h"

#include <algorithm>
#include <iterator>

namespace veltrane {

namespace {

using F = DeviceSettings;

// A list's entry for a record byte read as signed; -1 (nothing selected)
// outside the list.
int ListIndex(uint8_t byte, std::size_t count) {
  // The byte is read as signed, so 0xFF gives -1. A value at or past count, such as 5 for three
  // entries, also gives -1.
  const int index = SignedByte(byte);
  return index >= 0 && static_cast<std::size_t>(index) < count ? index : -1;
}

FieldValue Number(long v) { return FieldValue(v); }
FieldValue Switch(uint8_t b) { return FieldValue(b != 0); }
template <std::size_t N>
FieldValue Word(const FieldWord (&words)[N], int value, const char* otherwise) {
  const FieldWord* w = WordFor(words, value);
  // A value that has no word yields the fallback string, which every caller here passes empty.
  return FieldValue(std::string(w ? w->word : otherwise));
}

}  // namespace

int SignedByte(uint8_t b) { return static_cast<int8_t>(b); }

int SensitivityLevel(const DeviceSettings& r) { return r[F::kSensitivity] & 3; }

bool EnhanceOn(const DeviceSettings& r) { return (r[F::kSensitivity] & kEnhancementOffBit) == 0; }

void SetSensitivity(DeviceSettings& r, int level, bool enhance) {
  // For example, level 2 with enhancement off gives 2 combined with the off bit. A level above 3
  // is cut to its low two bits.
  r[F::kSensitivity] = static_cast<uint8_t>((level & 3) | (enhance ? 0 : kEnhancementOffBit));
}

// Any byte other than 1 reads as 34.
int WiegandBits(const DeviceSettings& r) { return r[F::kWiegand] == 1 ? 26 : 34; }

std::vector<int> ChannelList(const DeviceSettings& r) {
  std::vector<int> channels;
  const int count = SignedByte(r[F::kChannelCount]);
  // A zero or negative count gives no channels, and a count above the slots is capped at three.
  for (int i = 0; i < count && i < static_cast<int>(F::kChannelSlots); ++i)
    channels.push_back(SignedByte(r[F::kChannels + i]));
  return channels;
}

void SetChannelList(DeviceSettings& r, const std::vector<int>& channels) {
  const std::size_t n = std::min(channels.size(), F::kChannelSlots);
  // Channels beyond the slots are dropped, and slots past n keep their old bytes.
  for (std::size_t i = 0; i < n; ++i) r[F::kChannels + i] = static_cast<uint8_t>(channels[i]);
  r[F::kChannelCount] = static_cast<uint8_t>(n);
}

std::string NotAnIntegerText() { return u8"请输入一个整数。"; }

std::string IntegerRangeText(int min, int max) {
  return u8"请输入一个介于 " + std::to_string(min) + u8" 和 " + std::to_string(max) +
         u8" 之间的整数。";
}

bool KeyTrigger(const DeviceSettings& r) { return r[F::kTriggerMode] == kTriggerKey; }

void ApplyKeyTriggerRule(DeviceSettings& r) {
  // Key trigger forces a single channel (channel 1) and repeat blocking off, whatever the record
  // held before.
  r[F::kChannelCount] = 1;
  r[F::kChannels] = 1;
  r[F::kKeepAlive] = 0;
}

DeviceSettings RecordAsWindowSends(const DeviceSettings& loaded) {
  DeviceSettings r = loaded;
  r[F::kWorkMode] = static_cast<uint8_t>(ListIndex(loaded[F::kWorkMode], std::size(kWorkModeWords)));
  r[F::kTriggerMode] = static_cast<uint8_t>(ListIndex(loaded[F::kTriggerMode], std::size(kTriggerWords)));
  // The Wiegand byte becomes the list index plus one, so an entry outside the list turns into 0.
  r[F::kWiegand] = static_cast<uint8_t>(ListIndex(loaded[F::kWiegand], std::size(kWiegandWords)) + 1);
  // The window shows each slot as the check box of the channel it stands
  // for, and packs the checked ones again.
  // The trigger rule sets the boxes before they are packed.
  std::vector<int> channels;
  if (KeyTrigger(loaded)) {
    ApplyKeyTriggerRule(r);
  } else {
    // A nonzero slot counts as the check box of its position's channel, whatever number it holds.
    // For example, slots 0, 5, 3 pack to channels 2, 3.
    for (int n = 1; n <= 3; ++n)
      if (loaded[F::kChannels + n - 1] != 0) channels.push_back(n);
    SetChannelList(r, channels);
  }
  // Rewrites the sensitivity byte from its level and enhancement bit alone, which clears any other
  // bits.
  SetSensitivity(r, SensitivityLevel(loaded), EnhanceOn(loaded));
  r.SetRadioAddr(kRadioAddress);
  return r;
}

namespace {

using Reader = FieldValue (*)(const DeviceSettings&);
using Writer = void (*)(DeviceSettings&, const FieldValue&);

// A byte the record holds as the value itself: a word's code or a number.
template <std::size_t At>
void SetByte(F& r, const FieldValue& v) { r[At] = static_cast<uint8_t>(std::get<long>(v)); }
template <std::size_t At>
FieldValue ReadSwitch(const F& r) { return Switch(r[At]); }
template <std::size_t At>
void SetSwitch(F& r, const FieldValue& v) { r[At] = std::get<bool>(v) ? 1 : 0; }

// An empty windowCheck makes RefusalText use its own range wording instead of the window's.
constexpr SettingsField NumberField(const char* name, const char* option, int min, int max, Reader read,
                                    Writer write, unsigned onCard = kNotOnCard, const char* windowCheck = "",
                                    const char* unit = "") {
  return {name, option, FieldKind::kNumber, {}, min, max, read, write, onCard, windowCheck, unit};
}
constexpr SettingsField SwitchField(const char* name, const char* option, Reader read, Writer write,
                                    unsigned onCard = kNotOnCard) {
  return {name, option, FieldKind::kSwitch, {}, 0, 1, read, write, onCard, "", ""};
}
constexpr SettingsField WordField(const char* name, const char* option, FieldWords words, Reader read,
                                  Writer write, unsigned onCard = kNotOnCard) {
  return {name, option, FieldKind::kWords, words, 0, 0, read, write, onCard, "", ""};
}

}  // namespace

// The work mode and trigger readers look up any nonzero byte as 1. The sensitivity and enhance
// writers each keep the other's part of their shared byte, so either can be set alone. Wiegand
// reads as 26 or 34 but writes the word's code as the byte. The radio address has no writer, so
// ApplyEdits skips it and sets the address itself.
const std::array<SettingsField, kFieldCount> kSettingsFields = {{
    NumberField("password", "--password", kPasswordMin, kPasswordMax,
                [](const F& r) { return Number(r.Password()); },
                [](F& r, const FieldValue& v) { r.SetPassword(static_cast<uint16_t>(std::get<long>(v))); },
                kCardBlock, u8"密码"),
    WordField("work_mode", "--work-mode", WordsOf(kWorkModeWords),
              [](const F& r) { return Word(kWorkModeWords, r[F::kWorkMode] ? 1 : 0, ""); }, SetByte<F::kWorkMode>),
    WordField("trigger", "--trigger", WordsOf(kTriggerWords),
              [](const F& r) { return Word(kTriggerWords, r[F::kTriggerMode] ? 1 : 0, ""); }, SetByte<F::kTriggerMode>),
    {"channels", "--channels", FieldKind::kChannels, {}, 1, 3,
     [](const F& r) { return FieldValue(ChannelList(r)); },
     [](F& r, const FieldValue& v) { SetChannelList(r, std::get<std::vector<int>>(v)); }, kNotOnCard, "", ""},
    SwitchField("repeat_block", "--repeat-block", ReadSwitch<F::kKeepAlive>, SetSwitch<F::kKeepAlive>),
    SwitchField("card_sync", "--card-sync", ReadSwitch<F::kCardSync>, SetSwitch<F::kCardSync>),
    WordField("sensitivity", "--sensitivity", WordsOf(kSensitivityWords),
              [](const F& r) { return Word(kSensitivityWords, SensitivityLevel(r), ""); },
              [](F& r, const FieldValue& v) { SetSensitivity(r, static_cast<int>(std::get<long>(v)), EnhanceOn(r)); },
              kCardBlock),
    SwitchField("enhance", "--enhance", [](const F& r) { return FieldValue(EnhanceOn(r)); },
                [](F& r, const FieldValue& v) { SetSensitivity(r, SensitivityLevel(r), std::get<bool>(v)); },
                kCardBlock),
    WordField("wiegand", "--wiegand", WordsOf(kWiegandWords), [](const F& r) { return Number(WiegandBits(r)); },
              SetByte<F::kWiegand>, kCardNumber),
    SwitchField("remote", "--remote", ReadSwitch<F::kRemote>, SetSwitch<F::kRemote>),
    // Seconds as the record holds them, 0..255; only the window's report
    // and config.ini read the byte as signed.
    NumberField("delay", "--delay", 0, 255, [](const F& r) { return Number(r[F::kDelay]); }, SetByte<F::kDelay>,
                kNotOnCard, "", u8"（秒；0 表示不启用输出）"),
    // What a read found; every record the tool sends carries the system's
    // radio address, so no face sets it.
    NumberField("radio_address", "", 0, 65535, [](const F& r) { return Number(r.RadioAddr()); }, nullptr),
}};

const SettingsField* FieldNamed(const std::string& name) {
  // A linear search by the field's name. An unknown name gives null.
  for (const SettingsField& f : kSettingsFields)
    if (name == f.name) return &f;
  return nullptr;
}

}  // namespace veltrane
