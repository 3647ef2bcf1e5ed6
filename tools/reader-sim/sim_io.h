// The simulated reader's small system-call helpers, shared by its
// pseudo-terminal, single-reader TCP and many-reader TCP fronts.
#pragma once

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace veltrane
