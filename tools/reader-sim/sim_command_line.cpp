#include "tools/reader-sim/sim_command_line.h"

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
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      *error = name + " needs a value";
      return std::nullopt;
    };
    const bool isFlag =
        name == "--help" || name == "-h" || name == "--print-received" || name == "--rfc2217";
    if (isFlag && inlineValue) {
      *error = name + " takes no value";
      return false;
    }
    if (name == "--help" || name == "-h") {
      out->help = true;
    } else if (name == "--print-received") {
      out->printReceived = true;
    } else if (name == "--rfc2217") {
      out->rfc2217 = true;
    } else if (name == "--tcp") {
      const auto text = value();
      if (!text) return false;
      const auto port = ParseDigits(*text, 65535);
      if (!port) {
        *error = "--tcp takes a port number from 0 to 65535";
        return false;
      }
      out->tcpPort = static_cast<uint16_t>(*port);
    } else if (name == "--port") {
      const auto text = value();
      if (!text) return false;
      const auto port = ParsePort(*text);
      if (!port) {
        *error = "--port takes a number from 1 to " + std::to_string(kMaxPortNumber);
        return false;
      }
      out->port = *port;
    } else if (name == "--alias-dir") {
      const auto text = value();
      if (!text) return false;
      if (text->empty()) {
        *error = "--alias-dir needs a directory";
        return false;
      }
      out->aliasDir = *text;
    } else if (name == "--settings") {
      const auto text = value();
      if (!text) return false;
      const auto record = ParseSettingsHex(*text);
      if (!record) {
        *error = "--settings takes 16 bytes as 32 hex digits";
        return false;
      }
      out->settings = *record;
    } else if (name == "--fault") {
      const auto text = value();
      if (!text) return false;
      const auto fault = ParseFault(*text);
      if (!fault) {
        *error = "unknown fault \"" + *text + "\"";
        return false;
      }
      out->fault = *fault;
    } else {
      *error = "unknown option " + args[i];
      return false;
    }
  }
  if (out->rfc2217 && !out->tcpPort) {
    *error = "--rfc2217 needs --tcp";
    return false;
  }
  return true;
}

}  // namespace veltrane
