#include "cli/command_line.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/comma_list.h"
#include "common/decimal.h"
#include "device/settings_fields.h"
#include "cli/tls_files.h"
#include "serial/port_url.h"

namespace veltrane::cli {

namespace {

// What an option does with the value it was given (a flag is given none):
// takes it into the command line, or refuses it in the tool's words.
using Take = std::function<bool(const std::string& value, CommandLine& cl, std::string* error)>;

struct Option {
  std::string name;
  bool takesValue;
  Take take;
};
using Options = std::vector<Option>;

const char kNothingSent[] = u8"（未发送任何数据）";

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

Option Flag(const char* name, bool CommandLine::*member) {
  return {name, false, [member](const std::string&, CommandLine& cl, std::string*) {
            cl.*member = true;
            return true;
          }};
}

Option FileOption(const char* name, std::optional<std::string> CommandLine::*member) {
  return {name, true, [name, member](const std::string& v, CommandLine& cl, std::string* error) {
            if (v.empty()) return Fail(error, std::string(name) + u8" 需要一个文件");
            cl.*member = v;
            return true;
          }};
}

// A settings option's value taken by its field's description; the
// refusal in the description's words, headed by the option (a field the
// window checks by the window's name for it, as its box says).
bool EditField(const SettingsField& f, const std::string& v, FieldEdits& edits, std::string* error) {
  const FieldParse parsed = ParseOptionText(f, v);
  if (const auto* refusal = std::get_if<FieldRefusal>(&parsed)) {
    if (*f.windowCheck != '\0') return Fail(error, WindowCheckText(f, *refusal) + kNothingSent);
    return Fail(error, std::string(f.option) + " " + RefusalText(f, *refusal, Notation::kOption));
  }
  edits[f] = std::get<FieldValue>(parsed);
  return true;
}

bool AddPorts(const std::string& v, CommandLine& cl, std::string* error) {
  for (const std::string& item : CommaList(v)) {
    if (IsPortUrl(item)) {
      if (!ParsePortUrl(item))
        return Fail(error, u8"无效的网络串口：\"" + item + u8"\"（应为 tcp://主机:端口 或 rfc2217://主机:端口，加密时用 tcp+tls:// 或 rfc2217+tls://）");
    } else if (ParsePortName(item) == 0) {
      return Fail(error, u8"无效的串口：\"" + item + u8"\"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口，加密时用 tcp+tls:// 或 rfc2217+tls://）");
    }
    cl.ports.push_back(item);
  }
  return true;
}

Options Join(std::initializer_list<Options> groups) {
  Options all;
  for (const Options& g : groups) all.insert(all.end(), g.begin(), g.end());
  return all;
}

// Every command takes these, and so does a line that names none.
Options CommonOptions() {
  return {Flag("--help", &CommandLine::help), Flag("--version", &CommandLine::version),
          Flag("--json", &CommandLine::json)};
}

// The trust for +tls URLs: a CA file (read before any reader is contacted)
// and a pin, checked here.
Options TlsOptions() {
  return {FileOption("--tls-ca", &CommandLine::tlsCa),
          {"--tls-pin", true, [](const std::string& v, CommandLine& cl, std::string* error) {
             if (!ParseTlsPin(v)) return Fail(error, std::string(u8"--tls-pin：") + kTlsPinFormText);
             cl.tlsPin = v;
             return true;
           }}};
}

// Every command that talks to readers (read, write, apply) takes these: how
// it reaches them and what it shows of the exchange. An option about the
// link to a reader belongs here, and so reaches every such command.
Options ReaderLinkOptions() { return Join({{Flag("--trace", &CommandLine::trace)}, TlsOptions()}); }

// Which readers read and write are for.
Options ReaderChoiceOptions() { return {{"--port", true, AddPorts}, Flag("--all", &CommandLine::all)}; }

// A config.ini to take the record from: write and the card commands.
Options ConfigFileOptions() {
  return {FileOption("--from", &CommandLine::from), Flag("--user-config", &CommandLine::userConfig)};
}

Options CardLibraryOptions() { return {FileOption("--card-library", &CommandLine::cardLibrary)}; }

// The settings options of the fields `wanted` picks, made from the fields'
// description: each field with an option of its own and a place among the
// edits.
Options FieldOptions(const std::function<bool(const SettingsField&)>& wanted) {
  Options options;
  for (const SettingsField& field : kSettingsFields) {
    if (*field.option == '\0' || !wanted(field)) continue;
    options.push_back({field.option, true, [&field](const std::string& v, CommandLine& cl, std::string* error) {
                         return EditField(field, v, cl.edits, error);
                       }});
  }
  return options;
}

// The settings options of the fields a card command takes (FieldOnCard).
Options FieldsOnCard(unsigned use) {
  return FieldOptions([use](const SettingsField& field) { return (field.onCard & use) != 0; });
}

// What a command needs beyond its options' own values: false with the refusal.
using Check = bool (*)(const CommandLine& cl, std::string* error);

bool ReadersChosen(const CommandLine& cl, std::string* error) {
  if (cl.ports.empty() && !cl.all) return Fail(error, u8"需要 --port COM5[,COM6...] 或 --all");
  if (!cl.ports.empty() && cl.all) return Fail(error, u8"--port 与 --all 不能同时使用");
  return true;
}

bool WriteHasSettings(const CommandLine& cl, std::string* error) {
  if (!ReadersChosen(cl, error)) return false;
  if (!cl.edits.Any() && !cl.from && !cl.userConfig)
    return Fail(error, u8"没有要写入的设置：请指定字段（如 --password）或 --from config.ini");
  return true;
}

bool CardHasPassword(const CommandLine& cl, std::string* error) {
  // A card written with a password nobody chose would not open the reader
  // it is meant for.
  if (!cl.edits[FieldId::kPassword] && !cl.from && !cl.userConfig)
    return Fail(error, u8"card init 需要 --password N 或 --from config.ini");
  return true;
}

// A command: the words that name it ("card init" is two), the options it
// takes and what it needs beyond them.
struct CommandEntry {
  Command command;
  std::vector<std::string> words;
  bool takesSiteFile;  // apply: the site file follows its word
  Options options;
  Check check;
};

std::vector<CommandEntry> MakeCommands() {
  auto count = [](const std::string& v, CommandLine& cl, std::string* error) {
    const std::optional<int> value = ParseWholeDecimal(v);
    if (!value || *value < 1 || *value > 100000) return Fail(error, u8"--count 需要 1 到 100000 之间的整数");
    cl.count = *value;
    return true;
  };
  return {
      {Command::kPorts, {"ports"}, false, CommonOptions(), nullptr},
      {Command::kRead, {"read"}, false, Join({CommonOptions(), ReaderLinkOptions(), ReaderChoiceOptions()}),
       ReadersChosen},
      {Command::kWrite,
       {"write"},
       false,
       Join({CommonOptions(), ReaderLinkOptions(), ReaderChoiceOptions(), ConfigFileOptions(),
             FieldOptions([](const SettingsField&) { return true; }), {Flag("--verify", &CommandLine::verify)}}),
       WriteHasSettings},
      {Command::kApply,
       {"apply"},
       true,
       Join({CommonOptions(), ReaderLinkOptions(), {Flag("--check", &CommandLine::check)}}),
       nullptr},
      {Command::kCardInit,
       {"card", "init"},
       false,
       Join({CommonOptions(), ConfigFileOptions(), CardLibraryOptions(),
             FieldsOnCard(kCardBlock), {{"--count", true, count}}}),
       CardHasPassword},
      {Command::kCardRead,
       {"card", "read"},
       false,
       Join({CommonOptions(), ConfigFileOptions(), CardLibraryOptions(), FieldsOnCard(kCardNumber)}),
       nullptr},
  };
}

const Option* Find(const Options& options, const std::string& name) {
  const auto o = std::find_if(options.begin(), options.end(), [&](const Option& x) { return x.name == name; });
  return o == options.end() ? nullptr : &*o;
}

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

// What the words of a line name: a command (also when more words follow
// that it does not take, so that a failed run still names it), the usage,
// or a refusal.
struct Named {
  const CommandEntry* entry = nullptr;
  bool help = false;
  std::string siteFile;
  std::string fault;
};

Named NameCommand(const std::vector<CommandEntry>& commands, const std::vector<std::string>& words) {
  Named named;
  if (words.empty()) return named;
  std::size_t used = 1;
  std::vector<const CommandEntry*> family;  // the commands the first word begins
  for (const CommandEntry& c : commands)
    if (c.words[0] == words[0]) family.push_back(&c);
  if (words[0] == "help") {
    named.help = true;
  } else if (family.empty()) {
    named.fault = u8"未知命令 " + Quoted(words[0]);
    return named;
  } else if (family[0]->words.size() == 1) {
    named.entry = family[0];
    if (named.entry->takesSiteFile) {
      if (words.size() < 2) {
        named.fault = u8"apply 后面需要站点文件（如 apply site.json）";
        return named;
      }
      named.siteFile = words[1];
      used = 2;
    }
  } else {
    std::string choices;
    for (const CommandEntry* c : family) choices += (choices.empty() ? "" : u8" 或 ") + c->words[1];
    if (words.size() < 2) {
      named.fault = words[0] + u8" 后面需要 " + choices;
      return named;
    }
    const auto c =
        std::find_if(family.begin(), family.end(), [&](const CommandEntry* s) { return s->words[1] == words[1]; });
    if (c == family.end()) {
      named.fault = u8"未知的 " + words[0] + u8" 命令 " + Quoted(words[1]) + u8"（应为 " + choices + u8"）";
      return named;
    }
    named.entry = *c;
    used = 2;
  }
  if (words.size() > used) named.fault = u8"多余的参数 " + Quoted(words[used]);
  return named;
}

}  // namespace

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
  const std::vector<CommandEntry> commands = MakeCommands();
  // Before its command is known the line is read with every option some
  // command takes: options may come before the command's words.
  Options known;
  for (const CommandEntry& c : commands)
    for (const Option& o : c.options)
      if (Find(known, o.name) == nullptr) known.push_back(o);

  // First what every argument is: an option with its value, or a word. An
  // argument that cannot be read at all (an unknown option, a flag given a
  // value, an option without one) is the first fault told; the words are
  // still gathered, so that the report names the command.
  struct Given {
    std::string name;
    std::string value;
  };
  std::vector<Given> given;
  std::vector<std::string> words;
  bool dashH = false;
  std::string unreadable;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      if (arg == "-h")
        dashH = true;
      else
        words.push_back(arg);
      continue;
    }
    // "--" (and "--=x") names no option: no argument of the tool needs
    // "--" to end the options, so it is refused like any unknown one.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = Find(known, name);
    std::string fault;
    if (option == nullptr) {
      fault = u8"未知选项 " + name;
    } else if (!option->takesValue) {
      if (equals == std::string::npos)
        given.push_back({name, ""});
      else
        fault = name + u8" 不带值";
    } else if (equals != std::string::npos) {
      given.push_back({name, arg.substr(equals + 1)});  // "--from=" gives the empty name it says
    } else if (i + 1 < args.size()) {
      given.push_back({name, args[++i]});  // whatever it looks like
    } else {
      fault = name + u8" 需要一个值";
    }
    if (unreadable.empty()) unreadable = fault;
  }

  const Named named = NameCommand(commands, words);
  *out = CommandLine();
  out->command = named.entry != nullptr ? named.entry->command : Command::kNone;
  if (!unreadable.empty()) return Fail(error, unreadable);
  if (!named.fault.empty()) return Fail(error, named.fault);

  // Then each option, in the order given, by the command's own options.
  CommandLine cl;
  cl.command = out->command;
  cl.help = dashH || named.help;
  cl.siteFile = named.siteFile;
  for (const Given& g : given) {
    const Option* option = Find(named.entry != nullptr ? named.entry->options : known, g.name);
    if (option == nullptr) return Fail(error, u8"该命令不接受选项 " + g.name);
    if (!option->take(g.value, cl, error)) return false;
  }
  if (cl.help || cl.version) {
    *out = cl;
    return true;
  }

  // Last, what the command needs.
  if (named.entry == nullptr) {
    std::string list;
    for (const CommandEntry& c : commands) {
      if (!list.empty()) list += u8"、";
      for (const std::string& w : c.words) list += (&w == &c.words[0] ? "" : " ") + w;
    }
    return Fail(error, u8"缺少命令（" + list + u8"）");
  }
  if (named.entry->check != nullptr && !named.entry->check(cl, error)) return false;
  *out = cl;
  return true;
}

}  // namespace veltrane::cli
