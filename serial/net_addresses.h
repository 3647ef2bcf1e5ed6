// A host name's addresses and how they are raced in the manner of
// RFC 8305, for every place that connects to a device server (the window's
// network port, NetLink, and the command-line tool's engine): the order
// they are tried in, how long an attempt is waited for before the next one
// starts beside it, and how many are tried at most.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrane {

// One address a host name stands for, as the system's look-up gave it: the
// socket's family, type and protocol, and the socket address's bytes.
struct NetAddress {
  int family = 0;
  int socketType = 0;
  int protocol = 0;
  std::vector<uint8_t> address;
};

// The addresses of a system look-up's list: addrinfo, which both systems
// lay out alike under their own headers.
template <typename AddrInfo>
void AppendAddresses(const AddrInfo* list, std::vector<NetAddress>* out) {
  for (const AddrInfo* a = list; a; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(a->ai_addr);
    out->push_back({a->ai_family, a->ai_socktype, a->ai_protocol,
                     std::vector<uint8_t>(bytes, bytes + a->ai_addrlen)});
  }
}

// A new connection attempt starts when those under way have not connected
// within this time (or at once when one fails).
constexpr std::chrono::milliseconds kConnectStagger{250};
// The most addresses of one name that are tried.
constexpr std::size_t kMaxAddresses = 16;

// The order the addresses are tried in (RFC 8305, 4), at most
// kMaxAddresses of them: the system's first, then alternating between its
// family and the other ones, so that a family that does not work where the
// user is costs one stagger, not one each.
std::vector<NetAddress> Interleaved(std::vector<NetAddress> addresses);

}  // namespace veltrane
