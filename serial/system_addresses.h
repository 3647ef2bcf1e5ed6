// The system's own look-up of a host's TCP addresses, blocking: getaddrinfo,
// which POSIX and Winsock offer with the same names, arguments and list.
// For the platform files (net_port_posix.cpp, net_port_win32.cpp) only, and
// included after their socket headers, which declare what it calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serial/net_addresses.h"

namespace veltrane {

// Appends the addresses of `host` for the TCP port `service` (its digits)
// and returns 0, or `notFound` when the system finds none. `flags` are the
// look-up's AI_* flags.
inline int GetAddresses(const std::string& host, const std::string& service, int flags, int notFound,
                        std::vector<NetAddress>* out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return notFound;
  struct Free {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
  };
  const std::unique_ptr<addrinfo, Free> list(found);
  AppendAddresses(list.get(), out);
  return 0;
}

}  // namespace veltrane
