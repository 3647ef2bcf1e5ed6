#include "tools/reader-sim/sim_command_line.h"

#include <CLI/CLI.hpp>

#include "common/decimal.h"
#include "serial/port_list.h"

namespace veltrane {

const char kSimUsage[] =
    "usage: veltrane-reader-sim [options]\n"
    "A simulated card reader on a pseudo-terminal, registered as a COM port.\n"
    "Prints \"COM<n> <device>\" on its first line.\n"
    "  --port N            take COM<N> (default: the first free number)\n"
    "  --alias-dir DIR     where to register (default: $XDG_RUNTIME_DIR/veltrane/ports)\n"
    "  --settings HEX32    start from this 16-byte record\n"
    "  --fault MODE[:ARG]  none, no-answer, bad-checksum, stray[:N], split[:MS],\n"
    "                      wrong-command, failure, hangup[:N], forgetful\n"
    "  --print-received    print each request received as a line of hex\n"
    "  --tcp PORT          serve on 127.0.0.1:PORT (0: a free port) instead of a COM\n"
    "                      alias; the first line is then \"tcp://127.0.0.1:<port> <device>\"\n"
    "  --rfc2217           with --tcp: telnet with the COM-PORT option (RFC 2217)\n"
    "  --help\n";

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int> ParsePort(const std::string& text) {
  const std::optional<int> value = ParseDigits(text, kMaxPortNumber);
  if (!value || *value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::optional<DeviceSettings> ParseSettingsHex(const std::string& text) {
  DeviceSettings record;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '-') continue;
    const int value = HexValue(c);
    if (value < 0 || digits == 2 * DeviceSettings::kSize) return std::nullopt;
    uint8_t& byte = record.bytes[digits / 2];
    byte = static_cast<uint8_t>(digits % 2 == 0 ? value << 4 : byte | value);
    ++digits;
  }
  if (digits != 2 * DeviceSettings::kSize) return std::nullopt;
  return record;
}

bool ParseSimCommandLine(const std::vector<std::string>& args, SimCommandLine* out,
                         std::string* error) {
  CLI::App app("veltrane-reader-sim");
  app.set_help_flag();  // --help is an ordinary flag: main prints kSimUsage
  // An option given twice takes its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // A value option: the text is checked by `parse`, refused with `message`,
  // and what it parses to goes to `store`.
  const auto option = [&app](const char* name, auto parse, const std::string& message, auto store) {
    return app
        .add_option_function<std::string>(name, [parse, store](const std::string& text) { store(*parse(text)); })
        ->check(CLI::Validator(
            [parse, message](std::string& text) { return parse(text) ? std::string() : message; }, "VALUE"));
  };
  // A flag takes no value: "--print-received=1" is refused.
  app.add_flag("-h,--help", out->help)->disable_flag_override();
  app.add_flag("--print-received", out->printReceived)->disable_flag_override();
  CLI::Option* rfc2217 = app.add_flag("--rfc2217", out->rfc2217)->disable_flag_override();
  CLI::Option* tcp = option("--tcp", [](const std::string& t) { return ParseDigits(t, 65535); },
                                  "takes a port number from 0 to 65535",
                                  [out](int port) { out->tcpPort = static_cast<uint16_t>(port); });
  rfc2217->needs(tcp);
  option("--port", ParsePort, "takes a number from 1 to " + std::to_string(kMaxPortNumber),
         [out](int port) { out->port = port; });
  option("--alias-dir",
         [](const std::string& t) { return t.empty() ? std::nullopt : std::optional<std::string>(t); },
         "needs a directory", [out](const std::string& dir) { out->aliasDir = dir; });
  option("--settings", ParseSettingsHex, "takes 16 bytes as 32 hex digits",
         [out](const DeviceSettings& record) { out->settings = record; });
  option("--fault", ParseFault, "names no known fault", [out](const FaultSetting& f) { out->fault = f; });
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  return true;
}

}  // namespace veltrane
