// Each field taken from the command line's text and from a site file's
// value by its one description: the same value or the same refusal, in one
// wording; and the edits laid over a record by the window's rules.
#include "device/settings_edits.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using R = FieldRefusal;
using List = DocumentList;

// Renders a parse result as one comparable string: a refusal by its name below, a number in
// decimal, a switch as true or false, and a word in quotes. A channel list gets a space after each
// entry, so {1, 3} shows as "[1 3 ]" and an empty list as "[]".
std::string Shown(const FieldParse& p) {
  if (const auto* r = std::get_if<FieldRefusal>(&p)) {
    // Indexed by the refusal's numeric value, so these names must stay in the order of
    // FieldRefusal's enumerators.
    const char* names[] = {"not an integer", "out of range", "not a word", "not a switch", "not a channel list"};
    return names[static_cast<int>(*r)];
  }
  const FieldValue& v = std::get<FieldValue>(p);
  if (const auto* n = std::get_if<long>(&v)) return std::to_string(*n);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* t = std::get_if<std::string>(&v)) return "\"" + *t + "\"";
  std::string list = "[";
  for (const int c : std::get<std::vector<int>>(v)) list += std::to_string(c) + " ";
  return list + "]";
}

// Position i in the names list is FieldId value i. FieldOf must give the entry with that name,
// FieldNamed must return the address of that same table entry, and an unknown name yields nullptr.
TEST(SettingsEditsTest, TheFieldsStandWhereTheirNamesSay) {
  const char* names[] = {"password", "work_mode", "trigger", "channels", "repeat_block", "card_sync",
                         "sensitivity", "enhance", "wiegand", "remote", "delay", "radio_address"};
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    EXPECT_STREQ(FieldOf(static_cast<FieldId>(i)).name, names[i]);
    EXPECT_EQ(FieldNamed(names[i]), &kSettingsFields[i]);
  }
  EXPECT_EQ(FieldNamed("raw"), nullptr);
}

// The option's text and the file's value that mean the same: one value,
// or one refusal told in one wording wherever the values it names are
// spelt alike.
TEST(SettingsEditsTest, OptionTextAndFileValueGiveTheSameValueOrRefusal) {
  // Each case feeds the same value to both parsers, once as command-line text and once as a site
  // file's value, and expects one result. For example, the password takes 1 through 65535, so 0
  // and 65536 are out of range, and channels "3,1" come back sorted as "[1 3 ]".
  const struct {
    FieldId field;
    std::string text;
    DocumentValue document;
    // The parsed value as Shown renders it, or the refusal's name. Word fields give their stored
    // code: content gives 1, auto 1, low 3 and high 0, while wiegand 26 gives 1 and 34 gives 2.
    std::string expected;
  } cases[] = {
      {FieldId::kPassword, "4321", 4321LL, "4321"},
      {FieldId::kPassword, "1", 1LL, "1"},
      {FieldId::kPassword, "65535", 65535LL, "65535"},
      {FieldId::kPassword, "0", 0LL, "out of range"},
      {FieldId::kPassword, "65536", 65536LL, "out of range"},
      {FieldId::kPassword, "12a", std::string("12a"), "not an integer"},
      {FieldId::kWorkMode, "content", std::string("content"), "1"},
      {FieldId::kWorkMode, "x", std::string("x"), "not a word"},
      {FieldId::kTrigger, "key", std::string("key"), "0"},
      {FieldId::kTrigger, "auto", std::string("auto"), "1"},
      {FieldId::kChannels, "3,1", List{3, 1}, "[1 3 ]"},
      {FieldId::kChannels, "none", List{}, "[]"},
      {FieldId::kChannels, "2", List{2}, "[2 ]"},
      {FieldId::kChannels, "4", List{4}, "not a channel list"},
      {FieldId::kChannels, "1,2,3,1,", List{1, 2, 3, 1}, "not a channel list"},
      {FieldId::kRepeatBlock, "on", true, "true"},
      {FieldId::kRepeatBlock, "maybe", std::string("maybe"), "not a switch"},
      {FieldId::kCardSync, "off", false, "false"},
      {FieldId::kSensitivity, "low", std::string("low"), "3"},
      {FieldId::kSensitivity, "high", std::string("high"), "0"},
      {FieldId::kSensitivity, "lowest", std::string("lowest"), "not a word"},
      {FieldId::kEnhance, "on", true, "true"},
      {FieldId::kWiegand, "26", 26LL, "1"},
      {FieldId::kWiegand, "34", 34LL, "2"},
      {FieldId::kWiegand, "32", 32LL, "not a word"},
      {FieldId::kRemote, "off", false, "false"},
      {FieldId::kDelay, "0", 0LL, "0"},
      {FieldId::kDelay, "255", 255LL, "255"},
      {FieldId::kDelay, "256", 256LL, "out of range"},
      {FieldId::kDelay, "-1", -1LL, "out of range"},
      {FieldId::kDelay, "x", std::string("x"), "not an integer"},
  };
  // Both parsers run on every case and each result is checked separately, so a disagreement is
  // reported with the field's name and the text that caused it.
  for (const auto& c : cases) {
    const SettingsField& f = FieldOf(c.field);
    const FieldParse fromText = ParseOptionText(f, c.text);
    const FieldParse fromFile = ParseDocumentValue(f, c.document);
    EXPECT_EQ(Shown(fromText), c.expected) << f.name << " " << c.text;
    EXPECT_EQ(Shown(fromFile), c.expected) << f.name << " " << c.text;
    // Numbers and ranges are spelt alike in both: so is their refusal.
    if (const auto* r = std::get_if<FieldRefusal>(&fromText); r && f.kind == FieldKind::kNumber) {
      EXPECT_EQ(RefusalText(f, *r, Notation::kOption), RefusalText(f, *r, Notation::kDocument)) << f.name;
    }
  }
}

// Where the two spellings differ, each takes only its own: the command line
// the window's Chinese words and a repeated channel, the file the JSON that
// `read --json` writes.
TEST(SettingsEditsTest, EachNotationTakesItsOwnSpelling) {
  // Here the two parsers part ways. Chinese words, a repeated channel and padded digits pass only
  // as option text, while the file needs JSON types, so "26" as a string, a list holding null or a
  // null password is refused.
  const struct {
    FieldId field;
    std::string text;
    std::string fromText;
    DocumentValue document;
    std::string fromFile;
  } cases[] = {
      {FieldId::kWorkMode, u8"读内容", "1", std::string(u8"读内容"), "not a word"},
      {FieldId::kRepeatBlock, u8"启用", "true", 1LL, "not a switch"},
      {FieldId::kRepeatBlock, "1", "true", std::string("on"), "not a switch"},
      {FieldId::kChannels, "1,1", "[1 ]", List{1, 1}, "not a channel list"},
      {FieldId::kChannels, u8"无", "[]", std::string("none"), "not a channel list"},
      {FieldId::kChannels, "1,", "not a channel list", List{1, std::nullopt}, "not a channel list"},
      {FieldId::kWiegand, "26", "1", std::string("26"), "not a word"},
      {FieldId::kPassword, " 42 ", "42", std::monostate{}, "not an integer"},
  };
  for (const auto& c : cases) {
    const SettingsField& f = FieldOf(c.field);
    EXPECT_EQ(Shown(ParseOptionText(f, c.text)), c.fromText) << f.name << " " << c.text;
    EXPECT_EQ(Shown(ParseDocumentValue(f, c.document)), c.fromFile) << f.name << " " << c.text;
  }
  // The radio address is read from a file and checked, never set.
  EXPECT_EQ(Shown(ParseDocumentValue(FieldOf(FieldId::kRadioAddress), 29416LL)), "29416");
  EXPECT_EQ(Shown(ParseDocumentValue(FieldOf(FieldId::kRadioAddress), 65536LL)), "out of range");
  EXPECT_EQ(FieldOf(FieldId::kRadioAddress).write, nullptr);
}

// Pins the exact text of each refusal in both notations. Number refusals read the same, and word
// refusals quote their words only in the file's notation. Switches say on/off on the command line
// but true/false in the file, and channel examples change from 1,3 and none to [1, 3] and [].
TEST(SettingsEditsTest, EachRefusalHasOneWording) {
  const struct {
    FieldId field;
    FieldRefusal refusal;
    std::string option;    // as the command line tells it
    std::string document;  // as the site file tells it
  } cases[] = {
      {FieldId::kPassword, R::kNotAnInteger, u8"请输入一个整数。", u8"请输入一个整数。"},
      {FieldId::kPassword, R::kOutOfRange, u8"请输入一个介于 1 和 65535 之间的整数。",
       u8"请输入一个介于 1 和 65535 之间的整数。"},
      {FieldId::kDelay, R::kOutOfRange, u8"应为 0 到 255 之间的整数（秒；0 表示不启用输出）",
       u8"应为 0 到 255 之间的整数（秒；0 表示不启用输出）"},
      {FieldId::kRadioAddress, R::kNotAnInteger, u8"应为 0 到 65535 之间的整数", u8"应为 0 到 65535 之间的整数"},
      {FieldId::kWiegand, R::kNotAWord, u8"只能是 26 或 34", u8"只能是 26 或 34"},
      {FieldId::kWorkMode, R::kNotAWord, u8"只能是 number 或 content（读卡号、读内容）",
       u8"只能是 \"number\" 或 \"content\"（读卡号、读内容）"},
      {FieldId::kSensitivity, R::kNotAWord, u8"只能是 high、higher、medium 或 low（高、较高、中、低）",
       u8"只能是 \"high\"、\"higher\"、\"medium\" 或 \"low\"（高、较高、中、低）"},
      {FieldId::kEnhance, R::kNotASwitch, u8"只能是 on 或 off", u8"只能是 true 或 false"},
      {FieldId::kChannels, R::kNotAChannelList, u8"应为由 1、2、3 组成、不重复的列表（如 1,3，或 none 表示没有通道）",
       u8"应为由 1、2、3 组成、不重复的列表（如 [1, 3]，或 [] 表示没有通道）"},
  };
  for (const auto& c : cases) {
    const SettingsField& f = FieldOf(c.field);
    EXPECT_EQ(RefusalText(f, c.refusal, Notation::kOption), c.option) << f.name;
    EXPECT_EQ(RefusalText(f, c.refusal, Notation::kDocument), c.document) << f.name;
  }
  // The window's check text is the same wording preceded by the field's label and a full-width
  // colon.
  EXPECT_EQ(WindowCheckText(FieldOf(FieldId::kPassword), R::kOutOfRange),
            u8"密码：请输入一个介于 1 和 65535 之间的整数。");
}

// Builds edits from option texts and fails the test on any refusal, leaving that field unset. A
// second text for the same field overwrites the first.
FieldEdits EditsFrom(const std::vector<std::pair<FieldId, std::string>>& options) {
  FieldEdits edits;
  for (const auto& [id, text] : options) {
    const FieldParse p = ParseOptionText(FieldOf(id), text);
    EXPECT_TRUE(std::holds_alternative<FieldValue>(p)) << text;
    if (const auto* v = std::get_if<FieldValue>(&p)) edits[id] = *v;
  }
  return edits;
}

// A record holding something else in every byte, so that a field written
// into the wrong byte shows.
DeviceSettings Busy() {
  DeviceSettings r;
  const uint8_t bytes[] = {1, 1, 2, 2, 3, 0, 1, 1, 0x0B, 2, 1, 9, 0x34, 0x12, 0x39, 0x30};
  for (std::size_t i = 0; i < DeviceSettings::kSize; ++i) r[i] = bytes[i];
  return r;
}

// Each case applies its edits to Busy() and compares every byte with Busy() plus the listed
// changes plus the system's radio address. ApplyEdits writes that address even with no edits at
// all, as the empty first case requires.
TEST(SettingsEditsTest, EditsChangeOnlyTheirFieldsAndGiveTheSystemsRadioAddress) {
  using F = DeviceSettings;
  // Password 4321 is 0x10E1 and lands low byte first: 0xE1 at kPassword and 0x10 after it. The
  // trigger case lists no change because Busy already holds auto's code there.
  const struct {
    std::vector<std::pair<FieldId, std::string>> options;
    std::vector<std::pair<std::size_t, uint8_t>> bytes;  // what changes in Busy()
  } cases[] = {
      {{}, {}},
      {{{FieldId::kPassword, "4321"}}, {{F::kPassword, 0xE1}, {F::kPassword + 1, 0x10}}},
      {{{FieldId::kWorkMode, "number"}}, {{F::kWorkMode, 0}}},
      {{{FieldId::kTrigger, "auto"}}, {}},
      {{{FieldId::kChannels, "3"}}, {{F::kChannelCount, 1}, {F::kChannels, 3}}},  // slots 2-3 kept
      {{{FieldId::kChannels, "none"}}, {{F::kChannelCount, 0}}},
      {{{FieldId::kRepeatBlock, "off"}}, {{F::kKeepAlive, 0}}},
      {{{FieldId::kCardSync, "off"}}, {{F::kCardSync, 0}}},
      // The sensitivity byte keeps only its three bits, whichever is named.
      {{{FieldId::kSensitivity, "low"}}, {{F::kSensitivity, 0x03}}},
      {{{FieldId::kEnhance, "off"}}, {{F::kSensitivity, 0x07}}},
      {{{FieldId::kEnhance, "on"}, {FieldId::kSensitivity, "high"}}, {{F::kSensitivity, 0x00}}},
      {{{FieldId::kWiegand, "26"}}, {{F::kWiegand, 1}}},
      {{{FieldId::kRemote, "off"}}, {{F::kRemote, 0}}},
      {{{FieldId::kDelay, "200"}}, {{F::kDelay, 200}}},
  };
  for (const auto& c : cases) {
    DeviceSettings expected = Busy();
    for (const auto& [at, b] : c.bytes) expected[at] = b;
    // Set last, so the radio address overrides any Busy byte or listed change in the same place.
    expected.SetRadioAddr(kRadioAddress);
    DeviceSettings r = Busy();
    std::string refusal;
    // A refusal ends the whole test here and prints the reason ApplyEdits wrote.
    ASSERT_TRUE(ApplyEdits(EditsFrom(c.options), &r, &refusal)) << refusal;
    EXPECT_EQ(r.bytes, expected.bytes) << (c.options.empty() ? "none" : c.options[0].second);
  }
}

// Key trigger allows channel 1 alone and no repeat blocking: the record's
// trigger after the edits decides; the edits alone decide only when they
// set it themselves (a site file's reader).
TEST(SettingsEditsTest, KeyTriggerRule) {
  // The fifth case shows the difference between the two verdicts. The record is already on key
  // trigger and the edits pick channel 2, so ApplyEdits refuses, while the edits alone, which
  // never name the trigger, pass.
  const struct {
    uint8_t recordTrigger;
    std::vector<std::pair<FieldId, std::string>> options;
    bool refused;
    bool refusedByEditsAlone;
  } cases[] = {
      {1, {{FieldId::kTrigger, "key"}, {FieldId::kChannels, "1,3"}}, true, true},
      {1, {{FieldId::kTrigger, "key"}, {FieldId::kRepeatBlock, "on"}}, true, true},
      {1, {{FieldId::kTrigger, "key"}, {FieldId::kChannels, "1"}, {FieldId::kRepeatBlock, "off"}}, false, false},
      {1, {{FieldId::kTrigger, "key"}}, false, false},
      {0, {{FieldId::kChannels, "2"}}, true, false},
      {0, {{FieldId::kTrigger, "auto"}, {FieldId::kChannels, "2"}}, false, false},
      {1, {{FieldId::kChannels, "2,3"}, {FieldId::kRepeatBlock, "on"}}, false, false},
  };
  for (const auto& c : cases) {
    const FieldEdits edits = EditsFrom(c.options);
    DeviceSettings r = Busy();
    r[DeviceSettings::kTriggerMode] = c.recordTrigger;
    std::string refusal;
    // A refusal must carry exactly the rule's text, and an acceptance must leave the refusal
    // string empty. The failure message gives the case's option count.
    EXPECT_EQ(!ApplyEdits(edits, &r, &refusal), c.refused) << c.options.size();
    EXPECT_EQ(refusal, c.refused ? KeyTriggerRuleText() : "");
    EXPECT_EQ(EditsBreakKeyTriggerRule(edits), c.refusedByEditsAlone) << c.options.size();
    // Every accepted record left on key trigger, whether set by the edits or already there, must
    // end with channel 1 alone and a zero keep-alive byte.
    if (!c.refused && KeyTrigger(r)) {
      EXPECT_EQ(ChannelList(r), std::vector<int>{1});
      EXPECT_EQ(r[DeviceSettings::kKeepAlive], 0);
    }
  }
  EXPECT_EQ(KeyTriggerRuleText(), u8"按键触发方式下只能使用通道1，且不能屏蔽卡重复响应");
}

// The own edits win field by field: wiegand 34 from the defaults gives way to 26, stored as 1.
// Password (only in the defaults) and delay (only in the own edits) both survive, and a field in
// neither stays empty.
TEST(SettingsEditsTest, MergeLaysTheOwnFieldsOverTheDefaults) {
  const FieldEdits defaults = EditsFrom({{FieldId::kPassword, "4321"}, {FieldId::kWiegand, "34"}});
  const FieldEdits own = EditsFrom({{FieldId::kWiegand, "26"}, {FieldId::kDelay, "3"}});
  const FieldEdits merged = Merge(defaults, own);
  EXPECT_EQ(merged[FieldId::kPassword], std::optional<FieldValue>(4321L));
  EXPECT_EQ(merged[FieldId::kWiegand], std::optional<FieldValue>(1L));
  EXPECT_EQ(merged[FieldId::kDelay], std::optional<FieldValue>(3L));
  EXPECT_FALSE(merged[FieldId::kTrigger]);
  EXPECT_FALSE(FieldEdits().Any());
  EXPECT_TRUE(own.Any());
}

}  // namespace
}  // namespace veltrane
