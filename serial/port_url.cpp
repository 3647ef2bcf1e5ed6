/*
 * Splits a port URL into its mode, TLS flag, host and port. The scheme is matched
 * case-insensitively against a fixed table. The host then comes either from brackets (hex digits,
 * colons and dots only) or from everything before the last colon. The port must be one to five
 * decimal digits with a value of 1 to 65535.
 */
#include "serial/port_url.h"

#include <cctype>

namespace veltrane {

namespace {

struct Scheme {
  const char* prefix;
  NetMode mode;
  bool tls;
};
// Every prefix is lower case because StartsWithNoCase lowers only the text's side, and none is a
// prefix of another, so table order never decides a match.
constexpr Scheme kSchemes[] = {
    {"tcp://", NetMode::kRaw, false},
    {"rfc2217://", NetMode::kRfc2217, false},
    {"tcp+tls://", NetMode::kRaw, true},
    {"rfc2217+tls://", NetMode::kRfc2217, true},
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::optional<uint16_t> ParsePort(const std::string& digits) {
  // Five digits at most keeps value far inside long's range before the range check, which refuses
  // "0" and "65536".
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  long value = 0;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool HostCharacterAllowed(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

const Scheme* SchemeOf(const std::string& text) {
  for (const Scheme& scheme : kSchemes) {
    if (StartsWithNoCase(text, scheme.prefix)) return &scheme;
  }
  return nullptr;
}

}  // namespace

bool IsPortUrl(const std::string& text) { return SchemeOf(text) != nullptr; }

std::optional<PortUrl> ParsePortUrl(const std::string& text) {
  PortUrl url;
  const Scheme* scheme = SchemeOf(text);
  if (!scheme) return std::nullopt;
  url.mode = scheme->mode;
  url.tls = scheme->tls;
  std::string rest = text.substr(std::string(scheme->prefix).size());
  // A trailing slash is what people type after a URL; anything more is not ours.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();

  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    // The bracket must be followed at once by a colon, e.g. "[::1]:80" gives host "::1" and port
    // text "80".
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
      return std::nullopt;
    url.host = rest.substr(1, close - 1);
    portText = rest.substr(close + 2);
    if (url.host.empty()) return std::nullopt;
    for (const char c : url.host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    }
  } else {
    // The last colon splits, so "a:1:2" gives host "a:1", which the character check refuses. A
    // leading colon means no host.
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    url.host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
    for (const char c : url.host) {
      if (!HostCharacterAllowed(c)) return std::nullopt;
    }
  }
  const auto port = ParsePort(portText);
  if (!port) return std::nullopt;
  url.port = *port;
  return url;
}

}  // namespace veltrane
