// A reader behind a serial device server, over POSIX sockets: the port's
// event thread waits with poll() on the socket and the two eventfds, as it
// does on a tty. What is said on the connection, and its limits, are
// NetLink's; this file makes the system calls.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "common/unique_fd.h"
#include "serial/net_link.h"
#include "serial/net_lookup.h"
#include "serial/wake_events_posix.h"

namespace veltrane {

namespace {

const NetErrorCodes kErrors = {
    EAGAIN,           // wouldBlock
    ETIMEDOUT,        // timedOut
    ECANCELED,        // cancelled
    ECONNRESET,       // closed
    EBADF,            // notOpen
    EDESTADDRREQ,     // badUrl
    EADDRNOTAVAIL,    // noAddress
    ETIME,            // lookUpTimedOut
    EPROTONOSUPPORT,  // refused
    EPROTO,           // wrongLine: a code of its own, told as such
};

int Remaining(NetClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - NetClock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

bool IsNumericHost(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// The system's look-up, blocking; 0 or EADDRNOTAVAIL.
int GetAddresses(const std::string& host, const std::string& service, int flags,
                 std::vector<NetAddress>* out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return EADDRNOTAVAIL;
  const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  AppendAddresses(list.get(), out);
  return 0;
}

class PosixNetSocket final : public NetSocket {
 public:
  const NetErrorCodes& Errors() const override { return kErrors; }
  bool IsLost(int error) const override {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNABORTED;
  }
  int Usable() const override { return 0; }

  int LookUp(const std::string& host, uint16_t port, NetClock::time_point deadline,
             std::vector<NetAddress>* out) override {
    const std::string service = std::to_string(port);
    // An address written as numbers needs no look-up and cannot hang;
    // AI_ADDRCONFIG would still ask the kernel for the machine's addresses
    // on every connect.
    if (IsNumericHost(host)) return GetAddresses(host, service, AI_NUMERICSERV | AI_NUMERICHOST, out);
    return LookUpWithin(
        [host, service](std::vector<NetAddress>* found) {
          return GetAddresses(host, service, AI_NUMERICSERV | AI_ADDRCONFIG, found);
        },
        deadline, kErrors.lookUpTimedOut, out);
  }

  int Connect(const NetAddress& address, NetClock::time_point deadline) override {
    sockaddr_storage storage{};
    if (address.address.size() > sizeof storage) return EADDRNOTAVAIL;
    std::memcpy(&storage, address.address.data(), address.address.size());
    const auto size = static_cast<socklen_t>(address.address.size());
    UniqueFd sock(::socket(address.family, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address.protocol));
    if (!sock) return errno;
    if (::connect(sock.Get(), reinterpret_cast<const sockaddr*>(&storage), size) != 0) {
      if (errno != EINPROGRESS) return errno;
      pollfd pfd{sock.Get(), POLLOUT, 0};
      for (;;) {
        const int n = ::poll(&pfd, 1, Remaining(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ETIMEDOUT;
        break;
      }
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
      if (error != 0) return error;
    }
    // Request frames are a few bytes each; waiting to fill a segment would
    // only delay them.
    const int one = 1;
    ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sock_ = std::move(sock);
    return 0;
  }
  bool Connected() const override { return static_cast<bool>(sock_); }
  void Disconnect() override { sock_.Reset(); }

  int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::recv(sock_.Get(), buffer, capacity, MSG_DONTWAIT);
      if (n > 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      if (n == 0) return ECONNRESET;
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return EAGAIN;
      return errno;
    }
  }

  int Send(const uint8_t* data, std::size_t length, std::size_t* sent) override {
    for (;;) {
      const ssize_t n = ::send(sock_.Get(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        *sent = static_cast<std::size_t>(n);
        return 0;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno == EWOULDBLOCK) return EAGAIN;
      return errno;
    }
  }

  int WaitReadable(NetClock::time_point deadline) override {
    pollfd pfd{sock_.Get(), POLLIN, 0};
    const int n = ::poll(&pfd, 1, Remaining(deadline));
    if (n < 0 && errno == EINTR) return 0;
    if (n < 0) return errno;
    return n == 0 ? ETIMEDOUT : 0;
  }

  int WaitWritable(NetClock::time_point deadline) override {
    pollfd fds[2] = {{events_.ShutdownFd(), POLLIN, 0}, {sock_.Get(), POLLOUT, 0}};
    const int ready = ::poll(fds, 2, Remaining(deadline));
    if (ready < 0 && errno == EINTR) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0 || fds[0].revents != 0) return ECANCELED;
    return 0;
  }

  int PrepareSignals() override { return events_.Prepare(); }
  bool HasSignals() const override { return events_.Ready(); }
  void SignalShutdown() override { events_.SignalShutdown(); }
  void SignalWrite() override { events_.SignalWrite(); }
  void ResetWrite() override { events_.ResetWrite(); }

  PortWakeResult Wait(bool watchSocket, bool dataHeld, const PortDevice::Reporter& report) override {
    pollfd fds[3] = {{events_.ShutdownFd(), POLLIN, 0},
                     {watchSocket ? sock_.Get() : -1, POLLIN, 0},
                     {events_.WriteFd(), POLLIN, 0}};
    if (::poll(fds, 3, dataHeld ? 0 : -1) < 0) {
      if (errno == EINTR) return {PortWake::kIdle, std::nullopt};
      report(PortFailure{"WaitCommEvent()", errno});
      return {PortWake::kFailed, std::nullopt};
    }
    if (fds[0].revents != 0) return {PortWake::kShutdown, std::nullopt};
    if (dataHeld || fds[1].revents != 0) return {PortWake::kReceived, std::nullopt};
    if (fds[2].revents != 0) return {PortWake::kWrite, std::nullopt};
    return {PortWake::kIdle, std::nullopt};
  }

  // poll() is level-triggered: what is still waiting wakes the next wait.
  void MoreToRead() override {}

 private:
  UniqueFd sock_;
  WakeEvents events_;
};

}  // namespace

std::unique_ptr<NetSocket> CreateNetSocket() { return std::make_unique<PosixNetSocket>(); }

}  // namespace veltrane
