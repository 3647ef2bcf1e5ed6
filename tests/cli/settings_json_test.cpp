// The record as JSON: every field named from the one description of the
// record, with the record's own ranges (the window's report reads some bytes
// as signed; the JSON does not).
#include "cli/settings_json.h"

#include <gtest/gtest.h>

namespace veltrane::cli {
namespace {

using F = DeviceSettings;

TEST(SettingsJsonTest, FieldsKeepTheRecordsRange) {
  DeviceSettings r;
  r.bytes = {1, 0, 2, 3, 1, 0, 1, 0, 6, 1, 0, 200, 0xE8, 0x72, 0xFF, 0xFF};
  const Json j = SettingsJson(r);
  EXPECT_EQ(j.at("delay"), 200);  // the report prints -56; seconds are 0..255
  EXPECT_EQ(j.at("password"), 65535);
  EXPECT_EQ(j.at("radio_address"), 0x72E8);
  EXPECT_EQ(j.at("work_mode"), "content");
  EXPECT_EQ(j.at("trigger"), "key");
  EXPECT_EQ(j.at("channels"), Json::array({3, 1}));
  EXPECT_EQ(j.at("repeat_block"), true);
  EXPECT_EQ(j.at("sensitivity"), "medium");
  EXPECT_EQ(j.at("enhance"), false);
  EXPECT_EQ(j.at("wiegand"), 26);
  EXPECT_EQ(j.at("remote"), false);
  EXPECT_EQ(j.at("raw"), "01 00 02 03 01 00 01 00 06 01 00 C8 E8 72 FF FF");
  EXPECT_EQ(OneLineReport(r).substr(OneLineReport(r).rfind("  ") + 2), u8"输出控制：延时-56秒");
}

}  // namespace
}  // namespace veltrane::cli
