#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <variant>

#include "common/decimal.h"
#include "device/settings_fields.h"
#include "serial/port_url.h"
#include "cli/tls_files.h"

namespace veltrane::cli {

namespace {

// Which commands take an option: one bit per Command.
constexpr unsigned Bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kDevice = Bit(Command::kRead) | Bit(Command::kWrite);
constexpr unsigned kCard = Bit(Command::kCardInit) | Bit(Command::kCardRead);
constexpr unsigned kAllCommands = ~0u;

// A value the option was given, taken into the command line; false with the
// refusal. A flag is never given one.
using Take = std::function<bool(const std::string& value, CommandLine& cl, std::string* error)>;

struct Option {
  std::string name;
  unsigned commands;
  bool takesValue;
  Take take;
};

// What the parser holds for a flag given without a value. A value given
// with "=" is marked at its end: the parser would take an empty one
// ("--from=") for none and the next argument instead, and a flag's "={}"
// for no value at all.
const char kNoValue[] = "\x1f";
const char kGivenValue[] = "\x1e";

const char kNothingSent[] = u8"（未发送任何数据）";

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

Option Flag(const char* name, unsigned commands, bool CommandLine::*member) {
  return {name, commands, false, [member](const std::string&, CommandLine& cl, std::string*) {
            cl.*member = true;
            return true;
          }};
}

Option FileOption(const char* name, unsigned commands, std::optional<std::string> CommandLine::*member) {
  return {name, commands, true, [name, member](const std::string& v, CommandLine& cl, std::string* error) {
            if (v.empty()) return Fail(error, std::string(name) + u8" 需要一个文件");
            cl.*member = v;
            return true;
          }};
}

// "on"/"off" and the window's words for a check box.
std::optional<bool> ParseSwitch(const std::string& v) {
  if (v == "on" || v == "1" || v == "yes" || v == u8"启用" || v == u8"开") return true;
  if (v == "off" || v == "0" || v == "no" || v == u8"停用" || v == u8"不启用" || v == u8"关") return false;
  return std::nullopt;
}

// A field's words as its refusal lists them: "a 或 b" (a longer list
// "a、b、c"), then the window's words when they differ.
std::string WordList(const FieldWords& words) {
  std::string english, chinese;
  bool same = true;
  for (const FieldWord& w : words) {
    if (&w != words.begin()) {
      english += words.count == 2 ? u8" 或 " : u8"、";
      chinese += u8"、";
    }
    english += w.word;
    chinese += w.chinese;
    same = same && std::string(w.word) == w.chinese;
  }
  return same ? english : english + u8"（" + chinese + u8"）";
}

// "1,,3" is three items, the middle one empty.
std::vector<std::string> CommaList(const std::string& v) {
  std::vector<std::string> items(1);
  for (const char c : v) {
    if (c == ',')
      items.emplace_back();
    else
      items.back() += c;
  }
  return items;
}

std::optional<std::vector<int>> ParseChannels(const std::string& v) {
  std::vector<int> channels;
  if (v == "none" || v == u8"无") return channels;
  for (const std::string& item : CommaList(v)) {
    if (item != "1" && item != "2" && item != "3") return std::nullopt;
    channels.push_back(item[0] - '0');
  }
  // The record lists the channels in ascending order, as the window packs them.
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  return channels;
}

// The value a settings option names, as its field holds it; nullopt with
// the refusal.
std::optional<FieldValue> ParseField(const SettingsField& f, const std::string& v, std::string* error) {
  const std::string option = f.option;
  if (f.words.count > 0) {
    if (const FieldWord* w = WordNamed(f.words, v)) return FieldValue(static_cast<long>(w->value));
    *error = option + u8" 只接受 " + WordList(f.words);
  } else if (std::holds_alternative<bool>(f.read(DeviceSettings{}))) {  // a field that is on or off
    if (const auto on = ParseSwitch(v)) return FieldValue(*on);
    *error = option + u8" 只接受 on 或 off";
  } else if (option == "--channels") {
    if (auto channels = ParseChannels(v)) return FieldValue(*channels);
    *error = u8"--channels 只接受 1、2、3 组成的列表（如 1,3），或 none";
  } else if (option == "--password") {
    // The window's check and its words: a whole number within the range.
    const std::optional<int> n = ParseWholeDecimal(v);
    if (n && *n >= kPasswordMin && *n <= kPasswordMax) return FieldValue(static_cast<long>(*n));
    *error = u8"密码：" + (n ? IntegerRangeText(kPasswordMin, kPasswordMax) : NotAnIntegerText()) + kNothingSent;
  } else {  // --delay: seconds, 0 to 255
    const std::optional<int> n = ParseWholeDecimal(v);
    if (n && *n >= 0 && *n <= 255) return FieldValue(static_cast<long>(*n));
    *error = u8"--delay 需要 0 到 255 之间的整数（0 表示关闭输出）";
  }
  return std::nullopt;
}

template <typename T, std::optional<T> FieldEdits::*member>
void Store(FieldEdits& edits, const FieldValue& value) {
  std::visit(
      [&edits](const auto& v) {
        if constexpr (std::is_convertible_v<decltype(v), T>) edits.*member = static_cast<T>(v);
      },
      value);
}

// Where each field named on the command line is kept, and the commands
// that take it: write, and the card commands the fields a card carries.
struct EditSlot {
  const char* field;
  unsigned commands;
  void (*store)(FieldEdits&, const FieldValue&);
};
constexpr unsigned kWrite = Bit(Command::kWrite);
constexpr EditSlot kEditSlots[] = {
    {"password", kWrite | Bit(Command::kCardInit), Store<int, &FieldEdits::password>},
    {"work_mode", kWrite, Store<uint8_t, &FieldEdits::workMode>},
    {"trigger", kWrite, Store<uint8_t, &FieldEdits::trigger>},
    {"channels", kWrite, Store<std::vector<int>, &FieldEdits::channels>},
    {"repeat_block", kWrite, Store<bool, &FieldEdits::repeatBlock>},
    {"card_sync", kWrite, Store<bool, &FieldEdits::cardSync>},
    {"sensitivity", kWrite | Bit(Command::kCardInit), Store<int, &FieldEdits::sensitivity>},
    {"enhance", kWrite | Bit(Command::kCardInit), Store<bool, &FieldEdits::enhance>},
    {"wiegand", kWrite | Bit(Command::kCardRead), Store<uint8_t, &FieldEdits::wiegand>},
    {"remote", kWrite, Store<bool, &FieldEdits::remote>},
    {"delay", kWrite, Store<uint8_t, &FieldEdits::delay>},
};

bool AddPorts(const std::string& v, CommandLine& cl, std::string* error) {
  for (const std::string& item : CommaList(v)) {
    if (IsPortUrl(item)) {
      if (!ParsePortUrl(item))
        return Fail(error, u8"无效的网络串口：\"" + item + u8"\"（应为 tcp://主机:端口 或 rfc2217://主机:端口）");
    } else if (ParsePortName(item) == 0) {
      return Fail(error, u8"无效的串口：\"" + item + u8"\"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口）");
    }
    cl.ports.push_back(item);
  }
  return true;
}

std::vector<Option> MakeOptions() {
  std::vector<Option> options = {
      Flag("--help", kAllCommands, &CommandLine::help),
      Flag("--version", kAllCommands, &CommandLine::version),
      Flag("--json", kAllCommands, &CommandLine::json),
      Flag("--trace", kDevice | Bit(Command::kApply), &CommandLine::trace),
      Flag("--all", kDevice, &CommandLine::all),
      {"--port", kDevice, true, AddPorts},
      Flag("--check", Bit(Command::kApply), &CommandLine::check),
      Flag("--verify", kWrite, &CommandLine::verify),
      FileOption("--from", kWrite | kCard, &CommandLine::from),
      Flag("--user-config", kWrite | kCard, &CommandLine::userConfig),
      FileOption("--card-library", kCard, &CommandLine::cardLibrary),
      {"--count", Bit(Command::kCardInit), true, [](const std::string& v, CommandLine& cl, std::string* error) {
         const std::optional<int> value = ParseWholeDecimal(v);
         if (!value || *value < 1 || *value > 100000) return Fail(error, u8"--count 需要 1 到 100000 之间的整数");
         cl.count = *value;
         return true;
       }},
      FileOption("--tls-ca", kDevice, &CommandLine::tlsCa),
      {"--tls-pin", kDevice, true, [](const std::string& v, CommandLine& cl, std::string* error) {
         if (!ParseTlsPin(v)) return Fail(error, std::string(u8"--tls-pin：") + kTlsPinFormText);
         cl.tlsPin = v;
         return true;
       }},
  };
  // Every field with an option of its own, kept where its slot says.
  for (const SettingsField& field : kSettingsFields) {
    const auto slot = std::find_if(std::begin(kEditSlots), std::end(kEditSlots),
                                   [&](const EditSlot& s) { return field.name == std::string(s.field); });
    if (*field.option == '\0' || slot == std::end(kEditSlots)) continue;
    options.push_back({field.option, slot->commands, true,
                       [&field, store = slot->store](const std::string& v, CommandLine& cl, std::string* error) {
                         const std::optional<FieldValue> value = ParseField(field, v, error);
                         if (value) store(cl.edits, *value);
                         return value.has_value();
                       }});
  }
  return options;
}

bool IsOption(const std::string& arg) { return arg.rfind("--", 0) == 0; }

// The command the words left after the options name, for the report of a
// line that fails before it is read whole; kNone when they name none.
Command CommandNamed(const std::vector<std::string>& left) {
  std::vector<std::string> words;
  for (const std::string& w : left)
    if (!IsOption(w) && w != "-h") words.push_back(w);
  if (words.empty()) return Command::kNone;
  if (words[0] == "ports") return Command::kPorts;
  if (words[0] == "read") return Command::kRead;
  if (words[0] == "write") return Command::kWrite;
  if (words[0] == "apply") return Command::kApply;
  if (words[0] == "card" && words.size() > 1 && words[1] == "init") return Command::kCardInit;
  if (words[0] == "card" && words.size() > 1 && words[1] == "read") return Command::kCardRead;
  return Command::kNone;
}

void Unmark(std::string& text) {
  if (!text.empty() && text.back() == kGivenValue[0]) text.pop_back();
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
  // The parser finds the options and their values; words and unknown
  // options stay behind in order. Every value is judged here, in the order
  // given, once the command is known, so the first fault is the one told.
  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  struct Given {
    const Option* option;
    std::string value;
    std::size_t leftBefore;  // arguments left behind before this option
  };
  std::vector<Given> given;
  const std::vector<Option> options = MakeOptions();
  for (const Option& o : options) {
    CLI::Option* parsed = o.takesValue ? app.add_option(o.name) : app.add_flag(o.name + "{" + kNoValue + "}");
    parsed->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->trigger_on_parse()->each([&, o = &o](std::string v) {
      Unmark(v);
      given.push_back({o, v, app.remaining().size()});
    });
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  for (std::string& a : reversed)
    if (IsOption(a) && a.find('=') != std::string::npos) a += kGivenValue;
  bool valueMissing = false;
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError&) {
    valueMissing = true;  // only the last argument, an option, can lack its value
  }
  std::vector<std::string> left = app.remaining();
  std::for_each(left.begin(), left.end(), Unmark);
  *out = CommandLine();
  out->command = CommandNamed(left);

  // An argument that cannot be read at all ends the run first: an unknown
  // option, a flag given a value or an option without one, in that order
  // along the line.
  const auto unknown = std::find_if(left.begin(), left.end(), IsOption);
  const auto unknownAt = static_cast<std::size_t>(unknown - left.begin());
  for (const Given& g : given) {
    if (unknownAt < g.leftBefore) break;
    if (!g.option->takesValue && g.value != kNoValue) return Fail(error, g.option->name + u8" 不带值");
  }
  if (unknown != left.end()) return Fail(error, u8"未知选项 " + unknown->substr(0, unknown->find('=')));
  if (valueMissing) return Fail(error, args.back() + u8" 需要一个值");

  CommandLine cl;
  std::vector<std::string> words;
  for (const std::string& w : left) {
    if (w == "-h")
      cl.help = true;
    else
      words.push_back(w);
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

  for (const Given& g : given) {
    if (cl.command != Command::kNone && !(g.option->commands & Bit(cl.command)))
      return Fail(error, u8"该命令不接受选项 " + g.option->name);
    if (!g.option->take(g.value, cl, error)) return false;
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
      if (cl.command == Command::kWrite && !cl.edits.Any() && !cl.from && !cl.userConfig)
        return Fail(error, u8"没有要写入的设置：请指定字段（如 --password）或 --from config.ini");
      break;
    case Command::kCardInit:
      // A card written with a password nobody chose would not open the
      // reader it is meant for.
      if (!cl.edits.password && !cl.from && !cl.userConfig) return Fail(error, u8"card init 需要 --password N 或 --from config.ini");
      break;
    default:
      break;
  }
  *out = cl;
  return true;
}

}  // namespace veltrane::cli
