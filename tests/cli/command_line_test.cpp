// veltrane-cli's arguments: the first fault along the line is the one told,
// in the tool's own words, and a value is taken exactly as given (an empty
// one after "=" included).
#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/user_config.h"

#include "device/settings_fields.h"

namespace veltrane::cli {
namespace {

std::string ErrorOf(const std::vector<std::string>& args) {
  CommandLine cl;
  std::string error;
  return ParseCommandLine(args, &cl, &error) ? "(accepted)" : error;
}

CommandLine Accepted(const std::vector<std::string>& args) {
  CommandLine cl;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, &cl, &error)) << error;
  return cl;
}

TEST(CommandLineTest, TheFirstFaultAlongTheLineIsTold) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      // Arguments that cannot be read at all come first, in their order.
      {{"--bogus", "--json=1", "frob"}, u8"未知选项 --bogus"},
      {{"--json=1", "--bogus"}, u8"--json 不带值"},
      {{"read", "--bogus=1", "--port"}, u8"未知选项 --bogus"},
      {{"read", "--trace=", "--port"}, u8"--trace 不带值"},
      {{"read", "--json={}"}, u8"--json 不带值"},
      {{"write", "--all", "--user-config=dir"}, u8"--user-config 不带值"},
      {{"frob", "--port"}, u8"--port 需要一个值"},
      // After "--" nothing is an option: it is itself refused.
      {{"read", "--port", "COM5", "--", "--all"}, u8"未知选项 --"},
      {{"read", "--=x"}, u8"未知选项 --"},
      // Then the command words, then each option in the order given.
      {{"frob", "--delay", "999"}, u8"未知命令 \"frob\""},
      {{"-x", "read"}, u8"未知命令 \"-x\""},
      {{"-hv"}, u8"未知命令 \"-hv\""},
      {{"ports", "read"}, u8"多余的参数 \"read\""},
      {{"card", "write"}, u8"未知的 card 命令 \"write\"（应为 init 或 read）"},
      {{"read", "--delay", "999", "--port", "COM5"}, u8"该命令不接受选项 --delay"},
      {{"read", "--port", "COM5", "--user-config"}, u8"该命令不接受选项 --user-config"},
      {{"write", "--delay", "999", "--wiegand", "30"}, u8"--delay 应为 0 到 255 之间的整数（秒；0 表示不启用输出）"},
      {{"write", "--wiegand", "30", "--delay", "999"}, u8"--wiegand 只能是 26 或 34"},
      {{"--help", "--delay", "x"}, u8"--delay 应为 0 到 255 之间的整数（秒；0 表示不启用输出）"},
      // Values are taken as given: empty after "=", or looking like options.
      {{"write", "--port", "COM5", "--from=", "--verify"}, u8"--from 需要一个文件"},
      {{"read", "--port=", "--all"}, u8"无效的串口：\"\"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口）"},
      {{"read", "--port", "--all"}, u8"无效的串口：\"--all\"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口）"},
      {{"read", "--port", "COM5,"}, u8"无效的串口：\"\"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口）"},
      {{"read", "--port", "tcp://host"}, u8"无效的网络串口：\"tcp://host\"（应为 tcp://主机:端口 或 rfc2217://主机:端口）"},
      // Each settings option's refusal names the words its field takes.
      {{"write", "--work-mode", "x"}, u8"--work-mode 只能是 number 或 content（读卡号、读内容）"},
      {{"write", "--trigger", "x"}, u8"--trigger 只能是 key 或 auto（按键、自动）"},
      {{"write", "--sensitivity", u8"超高"}, u8"--sensitivity 只能是 high、higher、medium 或 low（高、较高、中、低）"},
      {{"write", "--card-sync", "maybe"}, u8"--card-sync 只能是 on 或 off"},
      {{"write", "--channels", "1,"}, u8"--channels 应为由 1、2、3 组成、不重复的列表（如 1,3，或 none 表示没有通道）"},
      {{"write", "--password", "12a"}, u8"密码：请输入一个整数。（未发送任何数据）"},
      {{"card", "init", "--password", "0"}, u8"密码：请输入一个介于 1 和 65535 之间的整数。（未发送任何数据）"},
      // Last, what the command needs.
      {{"write", "--port", "COM5", "--all", "--delay", "3"}, u8"--port 与 --all 不能同时使用"},
      {{"card", "init", "--sensitivity", "low"}, u8"card init 需要 --password N 或 --from config.ini"},
      {{}, u8"缺少命令（ports、read、write、apply、card init、card read）"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(ErrorOf(c.args), c.error) << line;
  }
}

TEST(CommandLineTest, HelpAnywhereAndOptionsBeforeTheCommand) {
  EXPECT_TRUE(Accepted({"write", "-h"}).help);
  EXPECT_TRUE(Accepted({"card", "--help", "read"}).help);
  EXPECT_TRUE(Accepted({"help", "--json"}).json);
  const CommandLine cl = Accepted({"--port", "COM5", "--json", "read", "--port=6,tcp://127.0.0.1:4001"});
  EXPECT_EQ(cl.command, Command::kRead);
  EXPECT_EQ(cl.ports, (std::vector<std::string>{"COM5", "6", "tcp://127.0.0.1:4001"}));
  EXPECT_TRUE(cl.json);
}

TEST(CommandLineTest, SettingsOptionsFillTheirFields) {
  const CommandLine cl =
      Accepted({"write", "--all", "--password", "4321", "--work-mode", u8"读内容", "--trigger=auto", "--channels",
                "3,1,3", "--repeat-block", "on", "--card-sync", u8"关", "--wiegand", "26", "--remote", "yes",
                "--delay", "200", "--delay", "7", "--sensitivity", u8"较高", "--enhance", "off", "--from", "--x"});
  const FieldEdits& e = cl.edits;
  const auto is = [&e](FieldId id, FieldValue v) { return e[id] == std::optional<FieldValue>(v); };
  EXPECT_TRUE(is(FieldId::kPassword, 4321L));
  EXPECT_TRUE(is(FieldId::kWorkMode, 1L));
  EXPECT_TRUE(is(FieldId::kTrigger, 1L));
  EXPECT_TRUE(is(FieldId::kChannels, std::vector<int>{1, 3}));
  EXPECT_TRUE(is(FieldId::kRepeatBlock, true));
  EXPECT_TRUE(is(FieldId::kCardSync, false));
  EXPECT_TRUE(is(FieldId::kWiegand, 1L));  // the record's code for Wiegand 26
  EXPECT_TRUE(is(FieldId::kRemote, true));
  EXPECT_TRUE(is(FieldId::kDelay, 7L));  // the last one given
  EXPECT_TRUE(is(FieldId::kSensitivity, 1L));
  EXPECT_TRUE(is(FieldId::kEnhance, false));
  EXPECT_FALSE(e[FieldId::kRadioAddress]);
  EXPECT_EQ(cl.from, "--x");
  EXPECT_EQ(Accepted({"write", "--all", "--channels", "none"}).edits[FieldId::kChannels], FieldValue(std::vector<int>{}));

  const CommandLine card = Accepted({"card", "init", "--password", "9", "--count", "50", "--card-library=lib.so"});
  EXPECT_EQ(card.command, Command::kCardInit);
  EXPECT_EQ(card.count, 50);
  EXPECT_EQ(card.cardLibrary, "lib.so");
  EXPECT_EQ(Accepted({"apply", "site.json", "--check"}).siteFile, "site.json");
}

// What a line set, as one line of text: the command's words, then each
// option that was given.
std::string Summary(const CommandLine& cl) {
  static const char* const kWords[] = {"-", "ports", "read", "write", "card init", "card read", "apply"};
  std::string s = kWords[static_cast<int>(cl.command)];
  if (!cl.siteFile.empty()) s += " " + cl.siteFile;
  for (const std::string& p : cl.ports) s += " port=" + p;
  const std::pair<bool, const char*> flags[] = {
      {cl.all, "all"},     {cl.json, "json"},     {cl.trace, "trace"}, {cl.verify, "verify"},
      {cl.check, "check"}, {cl.userConfig, "user-config"}, {cl.help, "help"}, {cl.version, "version"}};
  for (const auto& [on, name] : flags)
    if (on) s += std::string(" ") + name;
  if (cl.from) s += " from=" + *cl.from;
  if (cl.count) s += " count=" + std::to_string(*cl.count);
  const std::pair<FieldId, const char*> numbers[] = {
      {FieldId::kPassword, "password"}, {FieldId::kDelay, "delay"}, {FieldId::kWiegand, "wiegand"}};
  for (const auto& [id, name] : numbers)
    if (const auto& v = cl.edits[id]) s += std::string(" ") + name + "=" + std::to_string(std::get<long>(*v));
  return s;
}

// A command's options may stand before its words, between them or after
// them; an option said twice keeps its last value, --port gathers them all.
TEST(CommandLineTest, EachCommandTakesItsOptionsWhereverTheyStand) {
  const struct {
    std::vector<std::string> args;
    std::string summary;
  } cases[] = {
      {{"--trace", "--port", "5", "read"}, "read port=5 trace"},
      {{"read", "--trace", "--port", "5"}, "read port=5 trace"},
      {{"--port", "5", "read", "--port=6", "--port", "7,8"}, "read port=5 port=6 port=7 port=8"},
      {{"--delay", "3", "write", "--all", "--delay=7"}, "write all delay=7"},
      {{"write", "--verify", "--user-config", "--all", "--verify"}, "write all verify user-config"},
      {{"--json", "ports", "--json"}, "ports json"},
      {{"apply", "--check", "site.json", "--trace"}, "apply site.json trace check"},
      {{"--check", "apply", "s.json"}, "apply s.json check"},
      {{"card", "--password", "5", "init", "--count", "2", "--count=3"}, "card init count=3 password=5"},
      {{"--from=a.ini", "card", "read", "--from", "b.ini", "--wiegand", "34"}, "card read from=b.ini wiegand=2"},
      {{"-h", "card", "init"}, "card init help"},  // the usage, whatever the command needs
      {{"read", "--version", "--trace"}, "read trace version"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(Summary(Accepted(c.args)), c.summary) << line;
  }
}

// --user-config stands for the window's config.ini: a write or card init
// needs nothing more, and the file is found in the user's directory.
TEST(CommandLineTest, UserConfigTakesConfigIniFromTheUsersDirectory) {
  EXPECT_TRUE(Accepted({"write", "--all", "--user-config"}).userConfig);
  EXPECT_TRUE(Accepted({"--user-config", "card", "init"}).userConfig);
  EXPECT_FALSE(Accepted({"card", "read"}).userConfig);

  namespace fs = std::filesystem;
  const fs::path scratch = fs::temp_directory_path() / ("veltrane-user-config-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const fs::path dir = scratch / "veltrane";
  const fs::path elsewhere = scratch / "site.ini";
  const struct {
    std::vector<std::string> args;
    fs::path from;
  } cases[] = {
      {{"write", "--all", "--user-config"}, dir / "config.ini"},
      {{"card", "read", "--user-config", "--from", "other.ini"}, dir / "other.ini"},
      {{"card", "init", "--user-config", "--from", elsewhere.u8string()}, elsewhere},
  };
  for (const auto& c : cases) {
    CommandLine cl = Accepted(c.args);
    EXPECT_EQ(TakeUserConfigDir(&cl, dir.u8string()), "");
    EXPECT_EQ(cl.from, c.from.u8string());
    EXPECT_TRUE(fs::is_directory(dir));  // made when missing, as the window makes it
  }
  // Without the option nothing changes; a file where the directory belongs
  // is refused with the command line left as it was.
  CommandLine plain = Accepted({"write", "--all", "--from", "x.ini"});
  EXPECT_EQ(TakeUserConfigDir(&plain, dir.u8string()), "");
  EXPECT_EQ(plain.from, "x.ini");
  const fs::path blocked = scratch / "blocked";
  { std::ofstream(blocked) << "x"; }
  CommandLine cl = Accepted({"write", "--all", "--user-config"});
  const std::string failure = TakeUserConfigDir(&cl, blocked.u8string());
  EXPECT_EQ(failure.rfind(u8"无法使用配置目录（" + blocked.u8string() + u8"：该位置已有同名的文件或失效的链接，不是目录", 0), 0u)
      << failure;
  EXPECT_FALSE(cl.from);
  EXPECT_EQ(TakeUserConfigDir(&cl, ""), u8"无法使用配置目录（找不到用户的主目录）（未发送任何数据）");
  fs::remove_all(scratch);
}

// A field of the record with an option of its own is an option of write,
// refused in its own words when given a word it does not take.
TEST(CommandLineTest, EveryFieldWithAnOptionIsWritable) {
  for (const SettingsField& field : kSettingsFields) {
    if (*field.option == '\0') continue;
    const std::string error = ErrorOf({"write", "--all", field.option, "nonsense"});
    EXPECT_NE(error.find(field.name == std::string("password") ? u8"密码：" : field.option), std::string::npos)
        << field.name << ": " << error;
    EXPECT_EQ(error.find(u8"未知选项"), std::string::npos) << field.name;
  }
}

}  // namespace
}  // namespace veltrane::cli
