// The tool's JSON: whatever bytes a string holds, the output is valid JSON
// that a strict parser takes, and bytes that are not UTF-8 stay visible.
#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::cli {
namespace {

TEST(JsonWriterTest, AnyBytesGiveValidJsonWithTheBadBytesEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {u8"读取成功", u8"读取成功"},
      {"quote \" backslash \\ tab \t nul " + std::string(1, '\0'),
       "quote \" backslash \\ tab \t nul " + std::string(1, '\0')},
      {"/tmp/reader\xff\xfe", "/tmp/reader\\xFF\\xFE"},    // not UTF-8 at all
      {"\xc3", "\\xC3"},                                   // a sequence cut short
      {"\xc0\xaf", "\\xC0\\xAF"},                          // an overlong "/"
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                 // a surrogate written as UTF-8
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},        // beyond U+10FFFF
      {"a\x80" + std::string(u8"中") + "\xbf" + "z", "a\\x80" + std::string(u8"中") + "\\xBFz"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    Json value = Json::object();
    value["device"] = text;
    value[text] = Json::array({text, 1, nullptr});
    const std::string dumped = DumpJson(value);
    // nlohmann's own parser is strict about UTF-8 and surrogates.
    Json parsed;
    ASSERT_NO_THROW(parsed = Json::parse(dumped));
    EXPECT_EQ(parsed["device"], shown);
    EXPECT_EQ(parsed.at(shown)[0], shown);
  }
}

// The one bad byte of the document, wherever it lies, is escaped: in a
// nested array, in a nested member's name, or deep in a nested value.
TEST(JsonWriterTest, OneBadByteAnywhereIsEscaped) {
  const std::string bad = "COM\xff";
  const std::pair<Json, std::string> cases[] = {
      {Json::array({"ok", Json::array({1, bad})}), "\"COM\\\\xFF\""},
      {Json::array({Json::object({{"ok", 1}, {bad, 2}})}), "\"COM\\\\xFF\": 2"},
      {Json::object({{"a", Json::object({{"b", Json::array({Json::object({{"c", bad}})})}})}}), "\"c\": \"COM\\\\xFF\""},
  };
  for (const auto& [value, shown] : cases) {
    SCOPED_TRACE(shown);
    const std::string dumped = DumpJson(value);
    EXPECT_NE(dumped.find(shown), std::string::npos) << dumped;
    EXPECT_TRUE(Json::accept(dumped));
  }
}

TEST(JsonWriterTest, ValidTextIsWrittenAsItIs) {
  Json value = Json::object();
  value["message"] = u8"共 3 台读卡器：成功 3";
  value["channels"] = Json::array({1, 3});
  value["settings"] = nullptr;
  EXPECT_EQ(DumpJson(value),
            "{\n  \"message\": \"共 3 台读卡器：成功 3\",\n  \"channels\": [\n    1,\n    3\n  ],\n"
            "  \"settings\": null\n}");
}

}  // namespace
}  // namespace veltrane::cli
