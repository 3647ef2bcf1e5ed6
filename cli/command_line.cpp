#include "cli/command_line.h"

#include "serial/port_url.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "common/decimal.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

// Which commands take an option: one bit per Command.
constexpr unsigned Bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kDevice = Bit(Command::kRead) | Bit(Command::kWrite);
constexpr unsigned kWriteOnly = Bit(Command::kWrite);
constexpr unsigned kCard = Bit(Command::kCardInit) | Bit(Command::kCardRead);
constexpr unsigned kAllCommands = ~0u;

using Handler = std::function<bool(const std::string& value, CommandLine& cl, std::string* error)>;

struct Option {
  const char* name;
  bool takesValue;
  unsigned commands;
  Handler handle;
};

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// "on"/"off" and the window's words for a check box.
std::optional<bool> ParseSwitch(const std::string& v) {
  if (v == "on" || v == "1" || v == "yes" || v == u8"启用" || v == u8"开") return true;
  if (v == "off" || v == "0" || v == "no" || v == u8"停用" || v == u8"不启用" || v == u8"关") return false;
  return std::nullopt;
}

Handler Switch(std::optional<bool> FieldEdits::*field, const char* name) {
  return [field, name](const std::string& v, CommandLine& cl, std::string* error) {
    const auto on = ParseSwitch(v);
    if (!on) return Fail(error, std::string(name) + u8" 只接受 on 或 off");
    cl.edits.*field = *on;
    return true;
  };
}

// One of a field's words, English or the window's.
template <std::size_t N>
Handler Choice(std::optional<uint8_t> FieldEdits::*field, const char* name, const FieldWord (&words)[N],
               const char* shown) {
  return [field, name, &words, shown](const std::string& v, CommandLine& cl, std::string* error) {
    const FieldWord* w = WordNamed(words, v);
    if (!w) return Fail(error, std::string(name) + u8" 只接受 " + shown);
    cl.edits.*field = static_cast<uint8_t>(w->value);
    return true;
  };
}

const char kNothingSent[] = u8"（未发送任何数据）";

bool ParsePassword(const std::string& v, CommandLine& cl, std::string* error) {
  // The window's check and its words: a whole number within the range.
  const std::optional<int> value = ParseWholeDecimal(v);
  if (!value) return Fail(error, u8"密码：" + NotAnIntegerText() + kNothingSent);
  if (*value < kPasswordMin || *value > kPasswordMax)
    return Fail(error, u8"密码：" + IntegerRangeText(kPasswordMin, kPasswordMax) + kNothingSent);
  cl.edits.password = *value;
  return true;
}

bool ParseChannels(const std::string& v, CommandLine& cl, std::string* error) {
  std::vector<int> channels;
  if (v != "none" && v != u8"无") {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = v.find(',', start);
      const std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (item != "1" && item != "2" && item != "3")
        return Fail(error, u8"--channels 只接受 1、2、3 组成的列表（如 1,3），或 none");
      const int n = item[0] - '0';
      if (std::find(channels.begin(), channels.end(), n) == channels.end()) channels.push_back(n);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // The record lists the channels in ascending order, as the window packs them.
  std::sort(channels.begin(), channels.end());
  cl.edits.channels = channels;
  return true;
}

bool ParseDelay(const std::string& v, CommandLine& cl, std::string* error) {
  const std::optional<int> value = ParseWholeDecimal(v);
  if (!value || *value < 0 || *value > 255)
    return Fail(error, u8"--delay 需要 0 到 255 之间的整数（0 表示关闭输出）");
  cl.edits.delay = static_cast<uint8_t>(*value);
  return true;
}

bool ParseLevel(const std::string& v, CommandLine& cl, std::string* error) {
  if (const FieldWord* w = WordNamed(kSensitivityWords, v)) {
    cl.edits.sensitivity = w->value;
    return true;
  }
  return Fail(error, u8"--sensitivity 只接受 high、higher、medium、low（高、较高、中、低）");
}

bool AddPorts(const std::string& v, CommandLine& cl, std::string* error) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = v.find(',', start);
    const std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (IsPortUrl(item)) {
      if (!ParsePortUrl(item))
        return Fail(error, u8"无效的网络串口：\"" + item + u8"\"（应为 tcp://主机:端口 或 rfc2217://主机:端口）");
    } else if (ParsePortName(item) == 0) {
      return Fail(error, u8"无效的串口：\"" + item + u8"\"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口）");
    }
    cl.ports.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"--help", false, kAllCommands, [](const std::string&, CommandLine& cl, std::string*) {
         cl.help = true;
         return true;
       }},
      {"--version", false, kAllCommands, [](const std::string&, CommandLine& cl, std::string*) {
         cl.version = true;
         return true;
       }},
      {"--json", false, kAllCommands, [](const std::string&, CommandLine& cl, std::string*) {
         cl.json = true;
         return true;
       }},
      {"--trace", false, kDevice | Bit(Command::kApply), [](const std::string&, CommandLine& cl, std::string*) {
         cl.trace = true;
         return true;
       }},
      {"--all", false, kDevice, [](const std::string&, CommandLine& cl, std::string*) {
         cl.all = true;
         return true;
       }},
      {"--port", true, kDevice, AddPorts},
      {"--check", false, Bit(Command::kApply), [](const std::string&, CommandLine& cl, std::string*) {
         cl.check = true;
         return true;
       }},
      {"--verify", false, kWriteOnly, [](const std::string&, CommandLine& cl, std::string*) {
         cl.verify = true;
         return true;
       }},
      {"--from", true, kWriteOnly | kCard, [](const std::string& v, CommandLine& cl, std::string* error) {
         if (v.empty()) return Fail(error, u8"--from 需要一个文件");
         cl.from = v;
         return true;
       }},
      {"--card-library", true, kCard, [](const std::string& v, CommandLine& cl, std::string* error) {
         if (v.empty()) return Fail(error, u8"--card-library 需要一个文件");
         cl.cardLibrary = v;
         return true;
       }},
      {"--count", true, Bit(Command::kCardInit), [](const std::string& v, CommandLine& cl, std::string* error) {
         const std::optional<int> value = ParseWholeDecimal(v);
         if (!value || *value < 1 || *value > 100000)
           return Fail(error, u8"--count 需要 1 到 100000 之间的整数");
         cl.count = *value;
         return true;
       }},
      {"--password", true, kWriteOnly | Bit(Command::kCardInit), ParsePassword},
      {"--work-mode", true, kWriteOnly,
       Choice(&FieldEdits::workMode, "--work-mode", kWorkModeWords, u8"number 或 content（读卡号、读内容）")},
      {"--trigger", true, kWriteOnly, Choice(&FieldEdits::trigger, "--trigger", kTriggerWords, u8"key 或 auto（按键、自动）")},
      {"--channels", true, kWriteOnly, ParseChannels},
      {"--repeat-block", true, kWriteOnly, Switch(&FieldEdits::repeatBlock, "--repeat-block")},
      {"--card-sync", true, kWriteOnly, Switch(&FieldEdits::cardSync, "--card-sync")},
      {"--wiegand", true, kWriteOnly | Bit(Command::kCardRead),
       Choice(&FieldEdits::wiegand, "--wiegand", kWiegandWords, u8"26 或 34")},
      {"--remote", true, kWriteOnly, Switch(&FieldEdits::remote, "--remote")},
      {"--delay", true, kWriteOnly, ParseDelay},
      {"--sensitivity", true, kWriteOnly | Bit(Command::kCardInit), ParseLevel},
      {"--enhance", true, kWriteOnly | Bit(Command::kCardInit), Switch(&FieldEdits::enhance, "--enhance")},
  };
  return options;
}

}  // namespace

bool FieldEdits::Any() const {
  return password || workMode || trigger || channels || repeatBlock || cardSync || wiegand || remote ||
         delay || sensitivity || enhance;
}

int ParsePortName(const std::string& text) {
  std::string digits = text;
  if (digits.size() > 3) {
    std::string prefix = digits.substr(0, 3);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    if (prefix == "COM") digits = digits.substr(3);
  }
  if (digits.size() > 3) return 0;
  const std::optional<int> value = ParseDigits(digits, 256);
  return value && *value >= 1 ? *value : 0;
}

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error) {
  CommandLine cl;
  std::size_t i = 0;
  // The command words come first; options may precede them only for the
  // ones every command takes (--help, --version, --json).
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::optional<std::string>>> given;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      if (a == "-h") {
        given.emplace_back("--help", std::nullopt);
        continue;
      }
      words.push_back(a);
      continue;
    }
    std::string name = a;
    std::optional<std::string> value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto option = std::find_if(Options().begin(), Options().end(),
                                     [&](const Option& o) { return name == o.name; });
    if (option == Options().end()) return Fail(error, u8"未知选项 " + name);
    if (option->takesValue && !value) {
      if (i + 1 >= args.size()) return Fail(error, name + u8" 需要一个值");
      value = args[++i];
    }
    if (!option->takesValue && value) return Fail(error, name + u8" 不带值");
    given.emplace_back(name, value);
  }

  if (!words.empty()) {
    const std::string& w = words[0];
    std::size_t used = 1;
    if (w == "ports") {
      cl.command = Command::kPorts;
    } else if (w == "read") {
      cl.command = Command::kRead;
    } else if (w == "write") {
      cl.command = Command::kWrite;
    } else if (w == "apply") {
      cl.command = Command::kApply;
      if (words.size() < 2) return Fail(error, u8"apply 后面需要站点文件（如 apply site.json）");
      cl.siteFile = words[1];
      used = 2;
    } else if (w == "card") {
      if (words.size() < 2) return Fail(error, u8"card 后面需要 init 或 read");
      if (words[1] == "init")
        cl.command = Command::kCardInit;
      else if (words[1] == "read")
        cl.command = Command::kCardRead;
      else
        return Fail(error, u8"未知的 card 命令 \"" + words[1] + u8"\"（应为 init 或 read）");
      used = 2;
    } else if (w == "help") {
      cl.help = true;
    } else {
      return Fail(error, u8"未知命令 \"" + w + "\"");
    }
    if (words.size() > used) return Fail(error, u8"多余的参数 \"" + words[used] + "\"");
  }

  for (const auto& [name, value] : given) {
    const auto option = std::find_if(Options().begin(), Options().end(),
                                     [&](const Option& o) { return name == o.name; });
    if (cl.command != Command::kNone && !(option->commands & Bit(cl.command)))
      return Fail(error, u8"该命令不接受选项 " + name);
    if (!option->handle(value.value_or(""), cl, error)) return false;
  }
  if (cl.help || cl.version) {
    *out = cl;
    return true;
  }

  switch (cl.command) {
    case Command::kNone:
      return Fail(error, u8"缺少命令（ports、read、write、apply、card init、card read）");
    case Command::kRead:
    case Command::kWrite:
      if (cl.ports.empty() && !cl.all) return Fail(error, u8"需要 --port COM5[,COM6...] 或 --all");
      if (!cl.ports.empty() && cl.all) return Fail(error, u8"--port 与 --all 不能同时使用");
      if (cl.command == Command::kWrite && !cl.edits.Any() && !cl.from)
        return Fail(error, u8"没有要写入的设置：请指定字段（如 --password）或 --from config.ini");
      break;
    case Command::kCardInit:
      // A card written with a password nobody chose would not open the
      // reader it is meant for.
      if (!cl.edits.password && !cl.from) return Fail(error, u8"card init 需要 --password N 或 --from config.ini");
      break;
    default:
      break;
  }
  *out = cl;
  return true;
}

}  // namespace veltrane::cli
