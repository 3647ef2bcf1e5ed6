// The simulated reader's small system-call helpers, shared by its
// pseudo-terminal, single-reader TCP and many-reader TCP fronts.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace veltrane {

// "what: the system's words for errno", for a front that cannot start.
inline std::string Reason(const char* what) { return std::string(what) + ": " + strerror(errno); }

// Sends all of `bytes` on a connected socket, going on after a signal;
// false once the client is gone (or its buffer is full on a non-blocking
// socket: the simulator then drops that client).
inline bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// A listening TCP socket on 127.0.0.1:`port` (0: a free one), made with
// `flags` (SOCK_NONBLOCK, say); the port it took in *bound. An invalid
// UniqueFd with *error set when it cannot be made.
inline UniqueFd ListenOnLoopback(uint16_t port, int flags, int backlog, uint16_t* bound, std::string* error) {
  UniqueFd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  if (!sock) {
    *error = Reason("socket");
    return UniqueFd();
  }
  const int one = 1;
  setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = Reason("bind") + " (port " + std::to_string(port) + ")";
    return UniqueFd();
  }
  if (listen(sock.Get(), backlog) != 0) {
    *error = Reason("listen");
    return UniqueFd();
  }
  socklen_t size = sizeof address;
  getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  *bound = ntohs(address.sin_port);
  return sock;
}

}  // namespace veltrane
