// A reader behind a serial device server is named by a URL instead of a
// device path: tcp://HOST:PORT carries the line's bytes and nothing else,
// rfc2217://HOST:PORT speaks telnet with the COM-PORT option, so that the
// client sets the server's line and purges its buffers. Either may run
// inside TLS: tcp+tls://HOST:PORT and rfc2217+tls://HOST:PORT, the server's
// certificate verified for HOST.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

enum class NetMode { kRaw, kRfc2217 };

struct PortUrl {
  NetMode mode = NetMode::kRaw;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  uint16_t port = 0;
  bool tls = false;  // the connection runs inside TLS
};

// True when the text starts with one of the URL schemes (case-insensitive),
// whether or not the rest is valid: such a text is never a device path.
bool IsPortUrl(const std::string& text);

// The URL's parts; nullopt unless the whole text is one valid URL: a known
// scheme, a host (IPv6 in brackets), a port 1..65535 in decimal, nothing after.
std::optional<PortUrl> ParsePortUrl(const std::string& text);

}  // namespace veltrane
