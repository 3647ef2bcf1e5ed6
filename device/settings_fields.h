// The settings record field by field: each field's encoding in the 16 bytes,
// the words it takes and the names it goes by, written once. The report,
// config.ini, the window's rules, the command-line tool, its JSON and the
// site file all take them from here, so no face decodes a byte on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/device_settings.h"

namespace veltrane {

// One word a field takes: the command line's and the JSON's English word,
// the window's Chinese one (its option list, the slider's labels) and the
// value it stands for in the record.
struct FieldWord {
  const char* word;
  const char* chinese;
  int value;
};

inline constexpr FieldWord kWorkModeWords[] = {{"number", u8"读卡号", 0}, {"content", u8"读内容", 1}};
inline constexpr FieldWord kTriggerWords[] = {{"key", u8"按键", 0}, {"auto", u8"自动", 1}};
// The record's Wiegand code; the window's list and config.ini hold its
// position, one less.
inline constexpr FieldWord kWiegandWords[] = {{"26", "26", 1}, {"34", "34", 2}};
// Sensitivity level codes, 0 the highest.
inline constexpr FieldWord kSensitivityWords[] = {
    {"high", u8"高", 0}, {"higher", u8"较高", 1}, {"medium", u8"中", 2}, {"low", u8"低", 3}};

// The word for `value`, or nullptr when the list has none.
template <std::size_t N>
const FieldWord* WordFor(const FieldWord (&words)[N], int value) {
  for (const FieldWord& w : words)
    if (w.value == value) return &w;
  return nullptr;
}

// The word (English or Chinese) `text` names, or nullptr.
template <typename Words>
const FieldWord* WordNamed(const Words& words, const std::string& text) {
  for (const FieldWord& w : words)
    if (text == w.word || text == w.chinese) return &w;
  return nullptr;
}

// A field's list of words, or none for a field that takes a number, a
// switch or a list.
struct FieldWords {
  const FieldWord* first = nullptr;
  std::size_t count = 0;
  const FieldWord* begin() const { return first; }
  const FieldWord* end() const { return first + count; }
};
template <std::size_t N>
constexpr FieldWords WordsOf(const FieldWord (&words)[N]) {
  return {words, N};
}

constexpr uint8_t kTriggerKey = 0;
constexpr uint8_t kEnhancementOffBit = 4;

// Encodings. The report and config.ini read a byte as signed, as the
// reader's own firmware tools always have; the JSON and the command line
// give the record's unsigned value.
int SignedByte(uint8_t b);
int SensitivityLevel(const DeviceSettings& record);  // bits 0-1, 0 highest
bool EnhanceOn(const DeviceSettings& record);         // bit 2 clear
void SetSensitivity(DeviceSettings& record, int level, bool enhance);
int WiegandBits(const DeviceSettings& record);        // code 1 is 26, anything else 34
// The channels the count names (read as signed, at most the three slots).
std::vector<int> ChannelList(const DeviceSettings& record);
// Packed from the first slot; slots past the count keep what they held.
void SetChannelList(DeviceSettings& record, const std::vector<int>& channels);

// The rules between fields.
constexpr int kPasswordMin = 1;
constexpr int kPasswordMax = 65535;
// What the password check says when it refuses a text: not a whole number,
// or a number outside min..max.
std::string NotAnIntegerText();
std::string IntegerRangeText(int min, int max);
// Under key trigger only channel 1 is used and repeat blocking is off.
bool KeyTrigger(const DeviceSettings& record);
void ApplyKeyTriggerRule(DeviceSettings& record);

// The record the window sends after showing `loaded` (as config.ini gives
// it) in its controls and collecting it again: list bytes outside a list
// select nothing (0xFF), the Wiegand position becomes its code, the three
// slots become channel flags packed in order, the trigger rule holds, only
// the sensitivity's three bits survive and the radio address is the
// system's.
DeviceSettings RecordAsWindowSends(const DeviceSettings& loaded);

// A field's value as the faces name it: a number, a switch, a word or a
// channel list. A value a face gives for a field holds a word's record code
// (the Wiegand code 1 for "26"); the value a field reads holds the word.
using FieldValue = std::variant<long, bool, std::string, std::vector<int>>;

// What a field takes: a whole number within its range, on or off, one of
// its words, or a list of channels.
enum class FieldKind { kNumber, kSwitch, kWords, kChannels };

// What the card commands take a field for: card init writes the password
// and the sensitivity byte onto the card; card read shows the number in the
// Wiegand format.
enum FieldOnCard : unsigned { kNotOnCard = 0, kCardBlock = 1, kCardNumber = 2 };

struct SettingsField {
  const char* name;    // in the JSON and the site file
  const char* option;  // veltrane-cli's option, "" when the faces cannot set it
  FieldKind kind;
  FieldWords words;    // the words it takes, when it takes words
  int min, max;        // a number's range
  FieldValue (*read)(const DeviceSettings& record);
  // Sets the field to a value a face gave; nullptr when no face sets it.
  void (*write)(DeviceSettings& record, const FieldValue& value);
  unsigned onCard;     // FieldOnCard bits
  // Checked as the window checks it, and refused in its words: the name
  // its message goes by ("密码").
  const char* windowCheck;
  const char* unit;    // said after a number's range
};

// The fields' places in kSettingsFields, for the rules that name a field.
enum class FieldId : std::size_t {
  kPassword, kWorkMode, kTrigger, kChannels, kRepeatBlock, kCardSync,
  kSensitivity, kEnhance, kWiegand, kRemote, kDelay, kRadioAddress, kCount
};
constexpr std::size_t kFieldCount = static_cast<std::size_t>(FieldId::kCount);

// Every named field of the record, in the JSON's order.
extern const std::array<SettingsField, kFieldCount> kSettingsFields;

inline const SettingsField& FieldOf(FieldId id) { return kSettingsFields[static_cast<std::size_t>(id)]; }
// A field's place in kSettingsFields.
inline std::size_t IndexOf(const SettingsField& f) { return static_cast<std::size_t>(&f - kSettingsFields.data()); }
// The field of that JSON name, or nullptr.
const SettingsField* FieldNamed(const std::string& name);

}  // namespace veltrane
