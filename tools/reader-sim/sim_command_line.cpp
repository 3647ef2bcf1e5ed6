/*
 * Turns the simulator's arguments into a SimCommandLine with CLI11. Each value option runs its
 * text through a parse function twice: once in a validator that refuses bad text with a message,
 * and once in a callback that stores the result. Flags write straight into the struct. Rules that
 * span several options are checked after CLI11 has parsed: --tls must name two non-empty files,
 * --count needs exactly one --tcp port, and a single --tcp port is kept apart from a list or
 * counted range, which go to tcpPorts.
 */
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
    "  --piece N           send a reply N bytes at a time (1 to 16, default 1), each\n"
    "                      piece once its last byte has crossed the 38400-baud line,\n"
    "                      as a UART's FIFO or a USB adapter hands bytes on\n"
    "  --print-received    print each request received as a line of hex\n"
    "  --tcp PORT          serve on 127.0.0.1:PORT (0: a free port) instead of a COM\n"
    "                      alias; the first line is then \"tcp://127.0.0.1:<port> <device>\"\n"
    "  --tcp PORT,PORT...  many readers from this one process, one per port, without\n"
    "                      pseudo-terminals; one line \"tcp://127.0.0.1:<port>\" each\n"
    "  --count N           with --tcp PORT: N readers on PORT, PORT+1, ... (0: N free ports)\n"
    "  --rfc2217           with --tcp: telnet with the COM-PORT option (RFC 2217)\n"
    "  --tls CERT KEY      with --tcp: TLS 1.2 or newer with this certificate and key\n"
    "                      (PEM files; CERT may hold the chain after the leaf); the\n"
    "                      URLs are then tcp+tls:// or rfc2217+tls://\n"
    "  --help\n";

namespace {

// Returns -1 for any character that is not a hex digit, and ParseSettingsHex treats that as a
// refusal.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int> ParsePort(const std::string& text) {
  const std::optional<int> value = ParseDigits(text, kMaxPortNumber);
  // Zero is refused here even though SimCommandLine uses 0 as its default, so --port must name an
  // actual number.
  if (!value || *value < 1) return std::nullopt;
  return value;
}

// "4001" or "4001,4002,4010".
std::optional<std::vector<uint16_t>> ParsePortList(const std::string& text) {
  // Each comma-separated piece goes through ParseDigits with 65535 as the cap, so 0 is allowed in
  // a list.
  std::vector<uint16_t> ports;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last piece, comma is npos, so the count wraps to a huge value and substr takes the
    // rest of the text.
    const std::optional<int> port = ParseDigits(text.substr(start, comma - start), 65535);
    // The list is refused once it already holds kMostFleetReaders ports and yet another follows.
    if (!port || ports.size() == static_cast<std::size_t>(kMostFleetReaders)) return std::nullopt;
    ports.push_back(static_cast<uint16_t>(*port));
    if (comma == std::string::npos) return ports;
    start = comma + 1;
  }
}

}  // namespace

// Separators may appear anywhere, even inside a byte. Each digit fills one nibble, high then low:
// in "1A", digit 0 sets the byte to 0x10 and digit 1 ORs in 0xA, giving 0x1A.
std::optional<DeviceSettings> ParseSettingsHex(const std::string& text) {
  DeviceSettings record;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '-') continue;
    const int value = HexValue(c);
    // An extra digit after the full record is refused before it could index past the last record
    // byte.
    if (value < 0 || digits == 2 * DeviceSettings::kSize) return std::nullopt;
    uint8_t& byte = record.bytes[digits / 2];
    byte = static_cast<uint8_t>(digits % 2 == 0 ? value << 4 : byte | value);
    ++digits;
  }
  // Fewer digits would leave bytes unset, so they are refused.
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
    // CLI11 runs the check before the callback, so by the time store dereferences the parse
    // result, the text is known to parse.
    return app
        .add_option_function<std::string>(name, [parse, store](const std::string& text) { store(*parse(text)); })
        ->check(CLI::Validator(
            [parse, message](std::string& text) { return parse(text) ? std::string() : message; }, "VALUE"));
  };
  // A flag takes no value: "--print-received=1" is refused.
  app.add_flag("-h,--help", out->help)->disable_flag_override();
  app.add_flag("--print-received", out->printReceived)->disable_flag_override();
  CLI::Option* rfc2217 = app.add_flag("--rfc2217", out->rfc2217)->disable_flag_override();
  std::vector<uint16_t> listed;
  CLI::Option* tcp = option("--tcp", ParsePortList, "takes a port number from 0 to 65535, or a list of them",
                            [&listed](const std::vector<uint16_t>& ports) { listed = ports; });
  // Given without --tcp, --rfc2217 makes CLI11 throw a ParseError, which ends up in *error.
  rfc2217->needs(tcp);
  std::vector<std::string> tlsFiles;
  // Exactly two values are expected; their contents are checked only after parsing.
  app.add_option("--tls", tlsFiles)->expected(2)->needs(tcp);
  std::optional<int> count;
  // A count that ParseDigits accepts but that is below 1 is refused after parsing.
  option("--count", [](const std::string& t) { return ParseDigits(t, kMostFleetReaders); },
         "takes a number from 1 to " + std::to_string(kMostFleetReaders), [&count](int n) { count = n; })
      ->needs(tcp);
  option("--port", ParsePort, "takes a number from 1 to " + std::to_string(kMaxPortNumber),
         [out](int port) { out->port = port; });
  option("--alias-dir",
         [](const std::string& t) { return t.empty() ? std::nullopt : std::optional<std::string>(t); },
         "needs a directory", [out](const std::string& dir) { out->aliasDir = dir; });
  option("--settings", ParseSettingsHex, "takes 16 bytes as 32 hex digits",
         [out](const DeviceSettings& record) { out->settings = record; });
  option("--piece",
         [](const std::string& t) {
           const std::optional<int> n = ParseDigits(t, kMostPieceBytes);
           return n && *n >= 1 ? n : std::nullopt;
         },
         "takes a number from 1 to " + std::to_string(kMostPieceBytes),
         [out](int n) { out->piece = static_cast<std::size_t>(n); });
  option("--fault", ParseFault, "names no known fault", [out](const FaultSetting& f) { out->fault = f; });
  try {
    // CLI11's vector overload takes the arguments in reverse order, so the list is reversed before
    // parsing.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  if (!tlsFiles.empty()) {
    if (tlsFiles.size() != 2 || tlsFiles[0].empty() || tlsFiles[1].empty()) {
      *error = "--tls takes a certificate file and a key file";
      return false;
    }
    out->tlsCert = tlsFiles[0];
    out->tlsKey = tlsFiles[1];
  }
  // --count only extends a single starting port; together with a list of ports it is refused.
  if (count && (*count < 1 || listed.size() != 1)) {
    *error = *count < 1 ? "--count takes a number from 1 to " + std::to_string(kMostFleetReaders)
                        : "--count takes one --tcp port to start from";
    return false;
  }
  // One port and no count selects the single-reader front; a list, or a count, goes to the fleet.
  if (listed.size() == 1 && !count) {
    out->tcpPort = listed[0];
  } else if (!listed.empty()) {
    out->tcpPorts = listed;
    if (count) {
      out->tcpPorts.clear();
      const int first = listed[0];
      // Example: --tcp 65534 --count 3 would need 65536 and is refused; --tcp 4001 --count 3 gives
      // 4001, 4002 and 4003; --tcp 0 --count 3 gives three zeros, and each reader then takes a
      // free port of its own.
      if (first != 0 && first + *count - 1 > 65535) {
        *error = "--count: the ports would run past 65535";
        return false;
      }
      for (int i = 0; i < *count; ++i) out->tcpPorts.push_back(static_cast<uint16_t>(first == 0 ? 0 : first + i));
    }
  }
  return true;
}

}  // namespace veltrane
