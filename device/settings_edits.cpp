/*
 * Turns a field's value, given as option text or as a site file's JSON value, into a FieldValue or
 * a FieldRefusal, and words each refusal. Both parsers switch on the field's kind: numbers go to
 * InRange, words to WordValue, and channel lists to their own checks. ApplyEdits writes each named
 * field through the table's writer, then sets the radio address and enforces the key trigger rule.
 */
#include "device/settings_edits.h"

#include <algorithm>
#include <utility>

#include "common/comma_list.h"
#include "common/decimal.h"

namespace veltrane {

namespace {

// A value taken, made in place: a FieldValue moved into the parse result
// sets off GCC's maybe-uninitialized under the sanitizers.
template <typename T>
FieldParse Taken(T&& value) {
  return FieldParse(std::in_place_index<0>, std::forward<T>(value));
}

// "on"/"off" and the window's words for a check box.
std::optional<bool> ParseSwitch(const std::string& v) {
  if (v == "on" || v == "1" || v == "yes" || v == u8"启用" || v == u8"开") return true;
  if (v == "off" || v == "0" || v == "no" || v == u8"停用" || v == u8"不启用" || v == u8"关") return false;
  return std::nullopt;
}

std::optional<std::vector<int>> ParseChannels(const std::string& v) {
  std::vector<int> channels;
  // "none" or its Chinese word yields an empty list, which is a valid value meaning no channel.
  if (v == "none" || v == u8"无") return channels;
  for (const std::string& item : CommaList(v)) {
    if (item != "1" && item != "2" && item != "3") return std::nullopt;
    // Each one-character item becomes its digit. For example, "3,1,3" gives 3,1,3, which is then
    // sorted and deduplicated to 1,3.
    channels.push_back(item[0] - '0');
  }
  // The record lists the channels in ascending order, as the window packs them.
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  return channels;
}

// A file's list: at most the three slots, each channel once.
std::optional<std::vector<int>> DocumentChannels(const DocumentList& list) {
  // A list longer than the slots is refused before its items are looked at. Unlike in the option
  // text, a repeated channel here is refused rather than dropped.
  if (list.size() > DeviceSettings::kChannelSlots) return std::nullopt;
  std::vector<int> channels;
  for (const std::optional<long long>& item : list) {
    if (!item || *item < 1 || *item > 3) return std::nullopt;
    const int n = static_cast<int>(*item);
    if (std::find(channels.begin(), channels.end(), n) != channels.end()) return std::nullopt;
    channels.push_back(n);
  }
  std::sort(channels.begin(), channels.end());
  return channels;
}

FieldParse InRange(const SettingsField& f, std::optional<long long> n) {
  if (!n) return FieldRefusal::kNotAnInteger;
  if (*n < f.min || *n > f.max) return FieldRefusal::kOutOfRange;
  return Taken(static_cast<long>(*n));
}

FieldParse WordValue(const FieldWord* w) {
  if (!w) return FieldRefusal::kNotAWord;
  return Taken(static_cast<long>(w->value));
}

// A field whose words `read --json` writes as JSON numbers (Wiegand 26).
bool WordsAreNumbers(const SettingsField& f) {
  // The field's reader is run on a default record. A reader that yields a long rather than a
  // string marks a field whose words are numbers.
  return std::holds_alternative<long>(f.read(DeviceSettings{}));
}

// A file speaks as `read --json` writes: the English word, never the
// window's Chinese one.
const FieldWord* DocumentWord(const SettingsField& f, const DocumentValue& v) {
  std::string text;
  // A JSON number matches only a field whose words are numbers, and a string matches only the
  // other fields. So "26" given as a string for Wiegand is no word.
  if (const auto* n = std::get_if<long long>(&v); n && WordsAreNumbers(f))
    text = std::to_string(*n);
  else if (const auto* t = std::get_if<std::string>(&v); t && !WordsAreNumbers(f))
    text = *t;
  else
    return nullptr;
  for (const FieldWord& w : f.words)
    if (text == w.word) return &w;
  return nullptr;
}

// A field's words as its refusal lists them: "a 或 b", "a、b、c 或 d", then
// the window's words when they differ. The file's words are JSON strings,
// quoted, unless the field writes them as numbers.
std::string WordList(const SettingsField& f, Notation notation) {
  const bool quoted = notation == Notation::kDocument && !WordsAreNumbers(f);
  std::string english, chinese;
  bool same = true;
  std::size_t i = 0;
  for (const FieldWord& w : f.words) {
    if (i > 0) {
      // The last separator is 或 and the earlier ones are 、. For example, three words a, b and c
      // give "a、b 或 c".
      english += i + 1 == f.words.count ? u8" 或 " : u8"、";
      chinese += u8"、";
    }
    ++i;
    english += quoted ? "\"" + std::string(w.word) + "\"" : std::string(w.word);
    chinese += w.chinese;
    same = same && std::string(w.word) == w.chinese;
  }
  // The Chinese list is appended in full-width brackets only when some word differs from its
  // Chinese form.
  return same ? english : english + u8"（" + chinese + u8"）";
}

}  // namespace

bool FieldEdits::Any() const {
  return std::any_of(values_.begin(), values_.end(), [](const auto& v) { return v.has_value(); });
}

FieldParse ParseOptionText(const SettingsField& f, const std::string& text) {
  switch (f.kind) {
    case FieldKind::kNumber: {
      const std::optional<int> n = ParseWholeDecimal(text);
      // Text that is not a whole decimal passes an empty value, so it is refused as not an integer
      // rather than as out of range.
      return InRange(f, n ? std::optional<long long>(*n) : std::nullopt);
    }
    case FieldKind::kSwitch:
      if (const auto on = ParseSwitch(text)) return Taken(*on);
      return FieldRefusal::kNotASwitch;
    case FieldKind::kWords:
      return WordValue(WordNamed(f.words, text));
    case FieldKind::kChannels:
      if (auto channels = ParseChannels(text)) return Taken(std::move(*channels));
      return FieldRefusal::kNotAChannelList;
  }
  return FieldRefusal::kNotAWord;
}

FieldParse ParseDocumentValue(const SettingsField& f, const DocumentValue& v) {
  switch (f.kind) {
    case FieldKind::kNumber: {
      const auto* n = std::get_if<long long>(&v);
      return InRange(f, n ? std::optional<long long>(*n) : std::nullopt);
    }
    case FieldKind::kSwitch:
      if (const auto* b = std::get_if<bool>(&v)) return Taken(*b);
      return FieldRefusal::kNotASwitch;
    case FieldKind::kWords:
      return WordValue(DocumentWord(f, v));
    case FieldKind::kChannels:
      if (const auto* list = std::get_if<DocumentList>(&v))
        if (auto channels = DocumentChannels(*list)) return Taken(std::move(*channels));
      return FieldRefusal::kNotAChannelList;
  }
  return FieldRefusal::kNotAWord;
}

std::string RefusalText(const SettingsField& f, FieldRefusal refusal, Notation notation) {
  const bool option = notation == Notation::kOption;
  switch (refusal) {
    case FieldRefusal::kNotAnInteger:
    case FieldRefusal::kOutOfRange:
      // A field with a window name is refused in the window's own sentences. Other number fields
      // get the range with the field's unit appended.
      if (*f.windowCheck != '\0')
        return refusal == FieldRefusal::kNotAnInteger ? NotAnIntegerText() : IntegerRangeText(f.min, f.max);
      return u8"应为 " + std::to_string(f.min) + u8" 到 " + std::to_string(f.max) + u8" 之间的整数" + f.unit;
    case FieldRefusal::kNotAWord:
      return u8"只能是 " + WordList(f, notation);
    case FieldRefusal::kNotASwitch:
      return option ? u8"只能是 on 或 off" : u8"只能是 true 或 false";
    case FieldRefusal::kNotAChannelList:
      return std::string(u8"应为由 1、2、3 组成、不重复的列表（如 ") + (option ? "1,3" : "[1, 3]") + u8"，或 " +
             (option ? "none" : "[]") + u8" 表示没有通道）";
  }
  return {};
}

std::string WindowCheckText(const SettingsField& f, FieldRefusal refusal) {
  return f.windowCheck + (u8"：" + RefusalText(f, refusal, Notation::kOption));
}

FieldEdits Merge(const FieldEdits& defaults, const FieldEdits& own) {
  FieldEdits merged = defaults;
  // Each field named in own replaces the default's value. A field that own leaves unnamed keeps
  // whatever the default holds, named or not.
  for (std::size_t i = 0; i < kFieldCount; ++i)
    if (own[i]) merged[i] = own[i];
  return merged;
}

namespace {

// Under key trigger the edits may name channel 1 alone and repeat
// blocking off, nothing else.
bool NamesWhatKeyTriggerForbids(const FieldEdits& e) {
  const auto& channels = e[FieldId::kChannels];
  const auto& repeat = e[FieldId::kRepeatBlock];
  // An absent field breaks nothing. A channel list other than exactly {1} (including an empty one)
  // breaks the rule, as does repeat blocking set on.
  return (channels && std::get<std::vector<int>>(*channels) != std::vector<int>{1}) ||
         (repeat && std::get<bool>(*repeat));
}

}  // namespace

bool EditsBreakKeyTriggerRule(const FieldEdits& e) {
  const auto& trigger = e[FieldId::kTrigger];
  // Only edits that themselves set key trigger are judged here. A record that is already in key
  // trigger is judged by ApplyEdits.
  return trigger && std::get<long>(*trigger) == kTriggerKey && NamesWhatKeyTriggerForbids(e);
}

std::string KeyTriggerRuleText() { return u8"按键触发方式下只能使用通道1，且不能屏蔽卡重复响应"; }

bool ApplyEdits(const FieldEdits& e, DeviceSettings* record, std::string* refusal) {
  DeviceSettings& r = *record;
  // Fields without a writer, such as the radio address, are skipped even when named.
  for (std::size_t i = 0; i < kFieldCount; ++i)
    if (e[i] && kSettingsFields[i].write) kSettingsFields[i].write(r, *e[i]);
  r.SetRadioAddr(kRadioAddress);
  // The rule is judged on the record after the edits, so key trigger already present in the record
  // still forbids naming other channels. When nothing forbidden is named, the rule overwrites
  // channels and repeat blocking.
  if (KeyTrigger(r)) {
    if (NamesWhatKeyTriggerForbids(e)) {
      *refusal = KeyTriggerRuleText();
      return false;
    }
    ApplyKeyTriggerRule(r);
  }
  return true;
}

}  // namespace veltrane
