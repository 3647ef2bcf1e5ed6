// Fields a face names to be changed: taken from the command line's option
// text or a site file's value by each field's one description, checked and
// refused in one wording, laid over defaults and over a record by the
// window's rules. The faces only say where a refusal stands.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/device_settings.h"
#include "device/settings_fields.h"

namespace veltrane {

// The fields named to be changed, one optional value per field of
// kSettingsFields (a word held as its record code); an unnamed field keeps
// what the record holds.
class FieldEdits {
 public:
  std::optional<FieldValue>& operator[](FieldId id) { return values_[static_cast<std::size_t>(id)]; }
  const std::optional<FieldValue>& operator[](FieldId id) const { return values_[static_cast<std::size_t>(id)]; }
  std::optional<FieldValue>& operator[](std::size_t index) { return values_.at(index); }
  const std::optional<FieldValue>& operator[](std::size_t index) const { return values_.at(index); }
  std::optional<FieldValue>& operator[](const SettingsField& f) { return values_.at(IndexOf(f)); }
  bool Any() const;

 private:
  std::array<std::optional<FieldValue>, kFieldCount> values_;
};

// Why a value given for a field is refused.
enum class FieldRefusal {
  kNotAnInteger,   // a number field given something else
  kOutOfRange,     // a whole number outside the field's range
  kNotAWord,       // none of the field's words
  kNotASwitch,     // neither on nor off
  kNotAChannelList,
};

// A value a face gave, or why it is refused.
using FieldParse = std::variant<FieldValue, FieldRefusal>;

// A field's value as veltrane-cli's option gives it: a decimal number, on or
// off (or the window's words for a check box), an English or Chinese word,
// channels as "1,3" (in any order, repeats dropped) or "none".
FieldParse ParseOptionText(const SettingsField& field, const std::string& text);

// A value as a site file writes it, taken out of its JSON: a whole number
// (an unsigned one beyond 10^9 held at 10^9, out of every range), a switch,
// a string, a list (each item a whole number or not) or anything else.
using DocumentList = std::vector<std::optional<long long>>;
using DocumentValue = std::variant<std::monostate, long long, bool, std::string, DocumentList>;

// A field's value as `read --json` writes it: a number, true or false, the
// English word (a JSON number when the field reads as one: Wiegand 26),
// channels as [1, 3] in any order without repeats.
FieldParse ParseDocumentValue(const SettingsField& field, const DocumentValue& value);

// How a refusal names the values it wants: the option's text or the
// file's JSON.
enum class Notation { kOption, kDocument };

// The one wording of each refusal ("只能是 26 或 34"); only the spelling of
// the values it lists follows the notation. A field the window checks is
// refused in the window's words.
std::string RefusalText(const SettingsField& field, FieldRefusal refusal, Notation notation);

// A refusal of a field the window checks, headed by the window's name for
// the field ("密码：请输入一个整数。"), as the command line tells it.
std::string WindowCheckText(const SettingsField& field, FieldRefusal refusal);

// The fields of `own` over `defaults`.
FieldEdits Merge(const FieldEdits& defaults, const FieldEdits& own);

// The window's rule, where the edits alone decide it: they set key trigger
// and name other channels than 1 alone or repeat blocking.
bool EditsBreakKeyTriggerRule(const FieldEdits& edits);
std::string KeyTriggerRuleText();

// Changes only the named fields of `record`; the radio address becomes the
// system's own, as in every request the window sends. Then the window's
// rules: under key trigger only channel 1 and no repeat blocking, naming
// anything else then is refused. False with the refusal (the record is then
// not to be sent).
bool ApplyEdits(const FieldEdits& edits, DeviceSettings* record, std::string* refusal);

}  // namespace veltrane
