// A reader behind a serial device server, over POSIX sockets: the port's
// event thread waits with poll() on the socket and the two eventfds, as it
// does on a tty. What is said on the connection, and its limits, are
// NetLink's; this file makes the system calls.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "common/unique_fd.h"
#include "serial/net_link.h"
#include "serial/net_lookup.h"
#include "serial/system_addresses.h"
#include "serial/wake_events_posix.h"

namespace veltrane {

namespace {

// The platform's codes that NetLink compares results against, so it can tell a socket that would
// block, a timeout, a cancel or a closed peer apart without knowing errno; ETIME marks a look-up
// that ran out of time, kept apart from ETIMEDOUT for a connect or a wait.
const NetErrorCodes kErrors = {
    EAGAIN,           // wouldBlock
    ETIMEDOUT,        // timedOut
    ECANCELED,        // cancelled
    ECONNRESET,       // closed
    EBADF,            // notOpen
    EADDRNOTAVAIL,    // noAddress
    ETIME,            // lookUpTimedOut
};

// Milliseconds left, rounded up so that a wait never ends a fraction early (2.3 ms left gives 3),
// and clamped to between 0 and an hour so that it fits poll()'s int timeout; a deadline already
// past gives 0, and poll() then returns at once.
int Remaining(NetClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - NetClock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

// An in6_addr is large enough for either form, so one buffer serves both calls; true only when the
// whole string parses as an IPv4 or IPv6 address.
bool IsNumericHost(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

class PosixNetSocket final : public NetSocket {
 public:
  const NetErrorCodes& Errors() const override { return kErrors; }
  // Errors after which the connection is gone for good, as opposed to a wait or a short send that
  // may simply be tried again.
  bool IsLost(int error) const override {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNABORTED;
  }
  // Nothing has to be started for sockets on POSIX, so the port is always usable.
  int Usable() const override { return 0; }

  int LookUp(const std::string& host, uint16_t port, NetClock::time_point deadline,
             std::vector<NetAddress>* out) override {
    const std::string service = std::to_string(port);
    // An address written as numbers needs no look-up and cannot hang;
    // AI_ADDRCONFIG would still ask the kernel for the machine's addresses
    // on every connect.
    if (IsNumericHost(host)) return GetAddresses(host, service, AI_NUMERICSERV | AI_NUMERICHOST, EADDRNOTAVAIL, out);
    // A name goes through LookUpWithin, so that a slow resolver cannot hold the open past its
    // deadline; the lambda captures host and service by value and owns its own copies.
    return LookUpWithin(
        [host, service](std::vector<NetAddress>* found) {
          return GetAddresses(host, service, AI_NUMERICSERV | AI_ADDRCONFIG, EADDRNOTAVAIL, found);
        },
        deadline, kErrors.lookUpTimedOut, out);
  }

  // Starts a non-blocking connect to one address and keeps its socket under the index `attempt`,
  // so that several addresses can be tried at once and waited on together by WaitConnect; returns
  // 0 when the connect succeeded or is under way, or the errno, in which case UniqueFd closes the
  // socket on return.
  int BeginConnect(std::size_t attempt, const NetAddress& address) override {
    sockaddr_storage storage{};
    if (address.address.size() > sizeof storage) return EADDRNOTAVAIL;
    std::memcpy(&storage, address.address.data(), address.address.size());
    const auto size = static_cast<socklen_t>(address.address.size());
    UniqueFd sock(::socket(address.family, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address.protocol));
    if (!sock) return errno;
    bool connected = true;
    if (::connect(sock.Get(), reinterpret_cast<const sockaddr*>(&storage), size) != 0) {
      if (errno != EINPROGRESS) return errno;
      connected = false;
    }
    // The vector grows to take any index; a slot used again replaces its earlier attempt, whose
    // socket is closed by the move assignment.
    if (attempts_.size() <= attempt) attempts_.resize(attempt + 1);
    attempts_[attempt] = Attempt{std::move(sock), connected};
    return 0;
  }

  // Returns 0 with *attempt and *result set once one attempt has ended, and ETIMEDOUT while none
  // has, or when none is left; an attempt that connected at once is reported before anything is
  // polled.
  int WaitConnect(NetClock::time_point until, std::size_t* attempt, int* result) override {
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < attempts_.size(); ++i) {
      if (!attempts_[i].sock) continue;
      if (attempts_[i].connected) {
        *attempt = i;
        *result = 0;
        return 0;
      }
      fds.push_back({attempts_[i].sock.Get(), POLLOUT, 0});
      which.push_back(i);
    }
    if (fds.empty()) return ETIMEDOUT;
    const int n = ::poll(fds.data(), fds.size(), Remaining(until));
    // An interrupted poll() ends nothing, so it is reported as a timeout and the caller checks its
    // own clock.
    if (n < 0 && errno == EINTR) return ETIMEDOUT;  // nothing ended: look at the clock again
    if (n < 0) return errno;
    if (n == 0) return ETIMEDOUT;
    // Only the first socket that is ready is reported per call; any other that is ready stays so
    // and is found by the next poll().
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Attempt& a = attempts_[which[k]];
      int error = 0;
      socklen_t length = sizeof error;
      // SO_ERROR holds the outcome of the non-blocking connect: 0 means connected, anything else
      // is why it failed.
      if (::getsockopt(a.sock.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      *attempt = which[k];
      *result = error;
      // A failed socket is closed so that the next wait skips it; a successful one stays in its
      // slot for KeepConnection.
      if (error != 0) a.sock.Reset();
      return 0;
    }
    return ETIMEDOUT;
  }

  // Moves the winning socket out of its slot; clearing the vector then closes every other attempt
  // still under way.
  int KeepConnection(std::size_t attempt) override {
    sock_ = std::move(attempts_.at(attempt).sock);
    attempts_.clear();
    // Request frames are a few bytes each; waiting to fill a segment would
    // only delay them.
    const int one = 1;
    ::setsockopt(sock_.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return 0;
  }
  bool Connected() const override { return static_cast<bool>(sock_); }
  void Disconnect() override {
    sock_.Reset();
    attempts_.clear();
  }

  // Returns 0 with *got above 0, ECONNRESET when the peer has closed (recv gives 0), EAGAIN when
  // nothing is waiting; an interrupted call is simply made again.
  int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::recv(sock_.Get(), buffer, capacity, MSG_DONTWAIT);
      if (n > 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      if (n == 0) return ECONNRESET;
      if (errno == EINTR) continue;
      // EWOULDBLOCK may be a different value from EAGAIN, so it is mapped to the one code NetLink
      // knows as wouldBlock.
      if (errno == EWOULDBLOCK) return EAGAIN;
      return errno;
    }
  }

  // Bytes the kernel holds for reading; a failed ioctl or a negative count gives 0.
  std::size_t Available() override {
    int count = 0;
    if (::ioctl(sock_.Get(), FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
  }

  int Send(const uint8_t* data, std::size_t length, std::size_t* sent) override {
    for (;;) {
      // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE (which IsLost counts) instead
      // of raising SIGPIPE.
      const ssize_t n = ::send(sock_.Get(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        *sent = static_cast<std::size_t>(n);
        return 0;
      }
      if (n < 0 && errno == EINTR) continue;
      // A send that took no bytes is treated like one that would block, so the caller waits for
      // room and tries again.
      if (n == 0 || errno == EWOULDBLOCK) return EAGAIN;
      return errno;
    }
  }

  // Waits for bytes to read until the deadline; an interrupted poll() returns 0 as readiness does,
  // leaving the caller to try a receive and wait again.
  int WaitReadable(NetClock::time_point deadline) override {
    pollfd pfd{sock_.Get(), POLLIN, 0};
    const int n = ::poll(&pfd, 1, Remaining(deadline));
    if (n < 0 && errno == EINTR) return 0;
    if (n < 0) return errno;
    return n == 0 ? ETIMEDOUT : 0;
  }

  int WaitWritable(NetClock::time_point deadline) override {
    // The shutdown eventfd is watched together with the socket, so that a write blocked on a full
    // socket can be given up as ECANCELED.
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

  PortWakeResult Wait(const NetWaitFor& what, const PortDevice::Reporter& report) override {
    // Socket events wanted by NetLink; none at all leaves the socket out of the wait.
    const auto socketEvents = static_cast<short>((what.readable ? POLLIN : 0) | (what.writable ? POLLOUT : 0));
    pollfd fds[3] = {{events_.ShutdownFd(), POLLIN, 0},
                     {socketEvents != 0 ? sock_.Get() : -1, socketEvents, 0},
                     {events_.WriteFd(), POLLIN, 0}};
    // With data already held the poll only looks (timeout 0), so that the held data is handed on
    // at once; otherwise it blocks until one of the three fds is ready.
    if (::poll(fds, 3, what.dataHeld ? 0 : -1) < 0) {
      if (errno == EINTR) return {PortWake::kIdle, std::nullopt};
      report(PortFailure{"WaitCommEvent()", LineError(errno)});
      return {PortWake::kFailed, std::nullopt};
    }
    // The order of the checks sets the priority: shutdown first, then a write request when
    // writeFirst, then received or held data, then a write request.
    if (fds[0].revents != 0) return {PortWake::kShutdown, std::nullopt};
    if (what.writeFirst && fds[2].revents != 0) return {PortWake::kWrite, std::nullopt};
    if (what.dataHeld || fds[1].revents != 0) return {PortWake::kReceived, std::nullopt};
    if (fds[2].revents != 0) return {PortWake::kWrite, std::nullopt};
    return {PortWake::kIdle, std::nullopt};
  }

  // poll() is level-triggered: what is still waiting wakes the next wait.
  void MoreToRead() override {}

 private:
  // A connection attempt under way; `connected` when connect() succeeded at
  // once.
  struct Attempt {
    // Closed when the attempt fails or when KeepConnection takes another one.
    UniqueFd sock;
    bool connected = false;
  };

  // The kept connection; empty until KeepConnection and after Disconnect.
  UniqueFd sock_;
  // Indexed by the attempt numbers BeginConnect was given; empty slots are attempts that failed.
  std::vector<Attempt> attempts_;
  // The shutdown and write eventfds that SignalShutdown and SignalWrite set and Wait watches.
  WakeEvents events_;
};

}  // namespace

// Each call makes a new socket with its own eventfds and no connection.
std::unique_ptr<NetSocket> CreateNetSocket() { return std::make_unique<PosixNetSocket>(); }

}  // namespace veltrane
