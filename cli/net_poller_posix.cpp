/*
 * Implements the poller with socket and poll calls: non-blocking TCP connects, sends and receives,
 * and one poll over all the watches. StartConnect hands back the descriptor itself as the handle.
 * Once Wait reports it writable or failed, ConnectResult reads the outcome. Send and Receive retry
 * on EINTR and turn EAGAIN into the caller's wouldBlock code. Nothing is kept between waits except
 * the reused pollfd array.
 */
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "cli/net_poller.h"

namespace veltrane::cli {

namespace {

class PosixPoller final : public NetPoller {
 public:
  explicit PosixPoller(const NetErrorCodes& errors) : errors_(errors) {}

  int StartConnect(const NetAddress& address, Handle* handle) override {
    sockaddr_storage storage{};
    // An address longer than sockaddr_storage is refused with EADDRNOTAVAIL before any socket is
    // made.
    if (address.address.size() > sizeof storage) return EADDRNOTAVAIL;
    std::memcpy(&storage, address.address.data(), address.address.size());
    const int fd = ::socket(address.family, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) return errno;
    // Request frames are a few bytes each: no waiting to fill a segment.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // EINPROGRESS is the usual answer of a non-blocking connect, so the socket is handed back and
    // ConnectResult reads the result later. Any other failure closes the descriptor first, so it
    // does not leak.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), static_cast<socklen_t>(address.address.size())) !=
            0 &&
        errno != EINPROGRESS) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    *handle = fd;
    return 0;
  }

  int ConnectResult(Handle handle) override {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the connect's outcome, 0 when connected. If getsockopt itself fails, its own
    // errno is returned instead.
    if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }

  int Send(Handle handle, const uint8_t* data, std::size_t length, std::size_t* sent) override {
    for (;;) {
      const ssize_t n = ::send(static_cast<int>(handle), data, length, MSG_NOSIGNAL);
      if (n > 0) {
        *sent = static_cast<std::size_t>(n);
        return 0;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return errors_.wouldBlock;
      // A send that accepts nothing without an error is reported as wouldBlock, so the caller
      // keeps its bytes for a later turn.
      return n < 0 ? errno : errors_.wouldBlock;
    }
  }

  int Receive(Handle handle, uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::recv(static_cast<int>(handle), buffer, capacity, 0);
      if (n > 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      // recv returning 0 is the peer's orderly shutdown, reported as closed rather than as zero
      // bytes got.
      if (n == 0) return errors_.closed;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return errors_.wouldBlock;
      return errno;
    }
  }

  void Close(Handle handle) override { ::close(static_cast<int>(handle)); }

  int Wait(std::vector<Watch>* watches, std::chrono::milliseconds timeout) override {
    fds_.resize(watches->size());
    for (std::size_t i = 0; i < watches->size(); ++i) {
      const Watch& w = (*watches)[i];
      fds_[i] = {static_cast<int>(w.handle),
                 static_cast<short>((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0)), 0};
    }
    // The pollfd array is built afresh in the watches' order, so each result maps back by index.
    // An interrupted poll returns 0 and leaves the watches untouched.
    const int n = ::poll(fds_.data(), fds_.size(), static_cast<int>(timeout.count()));
    if (n < 0) return errno == EINTR ? 0 : errno;
    for (std::size_t i = 0; i < watches->size(); ++i) {
      Watch& w = (*watches)[i];
      w.readable = (fds_[i].revents & POLLIN) != 0;
      w.writable = (fds_[i].revents & POLLOUT) != 0;
      // A hang-up or an invalid descriptor is folded into failed; the next Receive or
      // ConnectResult tells which.
      w.failed = (fds_[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return 0;
  }

 private:
  const NetErrorCodes& errors_;
  std::vector<pollfd> fds_;
};

}  // namespace

std::unique_ptr<NetPoller> CreateNetPoller(const NetErrorCodes& errors) {
  return std::make_unique<PosixPoller>(errors);
}

}  // namespace veltrane::cli
