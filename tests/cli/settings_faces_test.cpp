// The command line's options and a site file's settings are one
// description's two spellings: the same fields give the same record, and
// the same mistakes the same refusal, each face saying only where it stands.
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/settings_edit.h"
#include "cli/site_file.h"

namespace veltrane::cli {
namespace {

struct Faces {
  bool optionsTaken = false;
  std::string optionError;
  FieldEdits fromOptions;
  std::vector<std::string> fileErrors;
  FieldEdits fromFile;
};

Faces Both(std::vector<std::string> options, const std::string& settings) {
  Faces f;
  options.insert(options.begin(), {"write", "--all"});
  CommandLine cl;
  f.optionsTaken = ParseCommandLine(options, &cl, &f.optionError);
  f.fromOptions = cl.edits;
  SiteFile site;
  ParseSiteFile("site.json", R"({"readers": [{"port": "COM5", "settings": )" + settings + "}]}", &site,
                &f.fileErrors);
  if (!site.readers.empty()) f.fromFile = site.readers[0].edits;
  return f;
}

// A reader's record before the edits, with the trigger given.
std::string Applied(const FieldEdits& edits, uint8_t trigger, DeviceSettings* record) {
  DeviceSettings r;
  r[DeviceSettings::kTriggerMode] = trigger;
  r[DeviceSettings::kChannelCount] = 2;
  r[DeviceSettings::kChannels] = 2;
  r[DeviceSettings::kChannels + 1] = 3;
  std::string refusal;
  if (!ApplyEdits(edits, &r, &refusal)) return refusal;
  *record = r;
  return "";
}

TEST(SettingsFacesTest, AMistakeIsRefusedInOneWordingByBoth) {
  const struct {
    std::vector<std::string> options;
    std::string settings;
    std::string optionError;  // the whole line the command line tells
    std::string fileError;    // the site file's line
  } cases[] = {
      {{"--delay", "256"}, R"({"delay": 256})", u8"--delay 应为 0 到 255 之间的整数（秒；0 表示不启用输出）",
       u8"site.json：readers[0].settings.delay：应为 0 到 255 之间的整数（秒；0 表示不启用输出）"},
      {{"--wiegand", "32"}, R"({"wiegand": 32})", u8"--wiegand 只能是 26 或 34",
       u8"site.json：readers[0].settings.wiegand：只能是 26 或 34"},
      {{"--password", "0"}, R"({"password": 0})", u8"密码：请输入一个介于 1 和 65535 之间的整数。（未发送任何数据）",
       u8"site.json：readers[0].settings.password：请输入一个介于 1 和 65535 之间的整数。"},
      {{"--remote", "maybe"}, R"({"remote": "maybe"})", u8"--remote 只能是 on 或 off",
       u8"site.json：readers[0].settings.remote：只能是 true 或 false"},
  };
  for (const auto& c : cases) {
    const Faces f = Both(c.options, c.settings);
    EXPECT_FALSE(f.optionsTaken);
    EXPECT_EQ(f.optionError, c.optionError);
    EXPECT_EQ(f.fileErrors, std::vector<std::string>{c.fileError});
  }
}

// Key trigger allows channel 1 alone and no repeat blocking. A file that
// sets key trigger itself is refused when it is read; otherwise, as for
// the command line, the reader's own trigger decides when the edits are
// laid over its record. Either way in the one wording.
TEST(SettingsFacesTest, KeyTriggerRuleInBothFaces) {
  const std::string rule = KeyTriggerRuleText();
  const struct {
    std::vector<std::string> options;
    std::string settings;
    uint8_t readerTrigger;
    bool fileRefused;  // when read
    bool refused;      // when laid over the reader's record
  } cases[] = {
      {{"--trigger", "key", "--channels", "1,3"}, R"({"trigger": "key", "channels": [1, 3]})", 1, true, true},
      {{"--trigger", "key", "--repeat-block", "on"}, R"({"trigger": "key", "repeat_block": true})", 1, true, true},
      {{"--trigger", "key", "--channels", "1"}, R"({"trigger": "key", "channels": [1]})", 1, false, false},
      {{"--trigger", "key"}, R"({"trigger": "key"})", 1, false, false},
      {{"--channels", "2,3"}, R"({"channels": [2, 3]})", 0, false, true},
      {{"--repeat-block", "on"}, R"({"repeat_block": true})", 0, false, true},
      {{"--trigger", "auto", "--channels", "2,3"}, R"({"trigger": "auto", "channels": [2, 3]})", 0, false, false},
  };
  for (const auto& c : cases) {
    const Faces f = Both(c.options, c.settings);
    ASSERT_TRUE(f.optionsTaken) << f.optionError;
    EXPECT_EQ(f.fileErrors, c.fileRefused ? std::vector<std::string>{u8"site.json：readers[0]：" + rule}
                                          : std::vector<std::string>{})
        << c.settings;
    DeviceSettings byOptions, byFile;
    const std::string optionsRefusal = Applied(f.fromOptions, c.readerTrigger, &byOptions);
    EXPECT_EQ(optionsRefusal, c.refused ? rule : "") << c.settings;
    if (c.fileRefused) continue;
    EXPECT_EQ(Applied(f.fromFile, c.readerTrigger, &byFile), optionsRefusal) << c.settings;
    if (!c.refused) {
      EXPECT_EQ(byFile, byOptions) << c.settings;
    }
  }
}

}  // namespace
}  // namespace veltrane::cli
