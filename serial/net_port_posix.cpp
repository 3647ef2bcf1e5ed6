// A reader behind a serial device server, over POSIX sockets: the port's
// event thread waits with poll() on the socket and the two eventfds, as it
// does on a tty. Connecting and the line's negotiation have limits, so an
// address that never accepts or never answers fails instead of hanging.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "common/unique_fd.h"
#include "serial/net_port.h"
#include "serial/net_session.h"
#include "serial/port_url.h"

namespace veltrane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWritePerByte{1000};
constexpr std::chrono::milliseconds kWriteConstant{1000};
constexpr std::size_t kReceiveChunk = 512;
constexpr int kCommandOnlyRounds = 16;

void Signal(const UniqueFd& fd) {
  if (!fd) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd.Get(), &one, sizeof one);
}

void Clear(const UniqueFd& fd) {
  if (!fd) return;
  uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd.Get(), &value, sizeof value);
}

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

bool IsLostConnection(int error) {
  return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
         error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNABORTED;
}

bool IsNumericHost(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// One non-blocking connect, given up at the deadline; 0 or the error.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, UniqueFd* out) {
  UniqueFd sock(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
  if (!sock) return errno;
  if (::connect(sock.Get(), address.ai_addr, address.ai_addrlen) != 0) {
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
    socklen_t size = sizeof error;
    if (::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    if (error != 0) return error;
  }
  // Request frames are a few bytes each; waiting to fill a segment would
  // only delay them.
  const int one = 1;
  ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *out = std::move(sock);
  return 0;
}

class PosixNetPortDevice final : public PortDevice {
 public:
  explicit PosixNetPortDevice(NetLimits limits) : limits_(limits) {}
  ~PosixNetPortDevice() override { Close(); }

  int PrepareSignals() override {
    if (shutdown_ && write_) {
      Clear(shutdown_);
      Clear(write_);
      return 0;
    }
    UniqueFd shutdown(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!shutdown) return errno;
    UniqueFd write(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!write) return errno;
    shutdown_ = std::move(shutdown);
    write_ = std::move(write);
    return 0;
  }
  bool HasSignals() const override { return static_cast<bool>(shutdown_); }
  void SignalShutdown() override { Signal(shutdown_); }
  void SignalWrite() override { Signal(write_); }
  void ResetWrite() override { Clear(write_); }

  int Open(const std::string& path) override {
    Close();
    const auto url = ParsePortUrl(path);
    if (!url) return EDESTADDRREQ;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // An address written as numbers needs no look-up; AI_ADDRCONFIG would
    // still ask the kernel for the machine's addresses on every connect.
    hints.ai_flags = AI_NUMERICSERV | (IsNumericHost(url->host) ? AI_NUMERICHOST : AI_ADDRCONFIG);
    addrinfo* found = nullptr;
    const std::string service = std::to_string(url->port);
    if (::getaddrinfo(url->host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
      return EADDRNOTAVAIL;
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    const Clock::time_point deadline = Clock::now() + limits_.connect;
    int error = EADDRNOTAVAIL;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
      error = ConnectOne(*a, deadline, &sock_);
      if (error == 0) break;
      if (Clock::now() >= deadline) break;
    }
    if (error != 0) return error;
    session_ = std::make_unique<NetSession>(url->mode);
    lost_ = false;
    return 0;
  }

  bool IsOpen() const override { return static_cast<bool>(sock_); }

  void Close() override {
    sock_.Reset();
    session_.reset();
  }

  std::optional<PortFailure> Configure(uint32_t /*eventMask*/) override {
    if (!sock_ || !session_) return PortFailure{"SetCommState()", EBADF};
    const Clock::time_point deadline = Clock::now() + limits_.negotiation;
    for (;;) {
      const NetSession::Negotiation step = session_->Progress();
      if (const int error = SendPending(deadline); error != 0)
        return PortFailure{"SetCommState()", error};
      switch (step) {
        case NetSession::Negotiation::kDone:
          return std::nullopt;
        case NetSession::Negotiation::kRefused:
          return PortFailure{"SetCommState()", EPROTONOSUPPORT};
        case NetSession::Negotiation::kWrongLine:
          return PortFailure{"SetCommState()", EINVAL};
        case NetSession::Negotiation::kWaiting:
          break;
      }
      pollfd pfd{sock_.Get(), POLLIN, 0};
      const int n = ::poll(&pfd, 1, Remaining(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return PortFailure{"SetCommState()", errno};
      if (n == 0) return PortFailure{"SetCommState()", ETIMEDOUT};
      const int error = ReceiveSome();
      if (error != 0 && error != EAGAIN) return PortFailure{"SetCommState()", error};
    }
  }

  void Purge() override {
    if (!sock_ || !session_) return;
    // Bytes the server still holds for either direction, then whatever
    // already came in: neither may be taken for the next answer.
    const std::vector<uint8_t> purge = session_->Purge();
    if (!purge.empty()) Queue(purge);
    SendPending(Clock::now() + limits_.negotiation);
    for (int round = 0; round < 64; ++round) {
      if (ReceiveSome() != 0) break;
    }
    session_->DropData();
  }

  PortWakeResult Wait(bool watchDevice, const Reporter& report) override {
    const bool watch = watchDevice && sock_ && !lost_;
    const bool ready = watch && session_ && session_->HasData();
    pollfd fds[3] = {{shutdown_.Get(), POLLIN, 0},
                     {watch ? sock_.Get() : -1, POLLIN, 0},
                     {write_.Get(), POLLIN, 0}};
    if (::poll(fds, 3, ready ? 0 : -1) < 0) {
      if (errno == EINTR) return {PortWake::kIdle, std::nullopt};
      report(PortFailure{"WaitCommEvent()", errno});
      return {PortWake::kFailed, std::nullopt};
    }
    if (fds[0].revents != 0) return {PortWake::kShutdown, std::nullopt};
    if (ready || fds[1].revents != 0) return {PortWake::kReceived, std::nullopt};
    if (fds[2].revents != 0) return {PortWake::kWrite, std::nullopt};
    return {PortWake::kIdle, std::nullopt};
  }

  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    PortRead result;
    if (!sock_ || !session_ || lost_ || capacity == 0) return result;
    for (int round = 0; !session_->HasData(); ++round) {
      // A server that sends nothing but telnet commands is answered, but
      // only a few chunks at a time: the event thread must get back to its
      // wait, where shutdown comes first.
      if (round == kCommandOnlyRounds) return result;
      const int error = ReceiveSome();
      if (error == EAGAIN) return result;
      if (error == 0) {
        SendPending(Clock::now());
        continue;
      }
      lost_ = true;
      result.kind = IsLostConnection(error) ? PortRead::kHangUp : PortRead::kFailed;
      result.failure = PortFailure{"ReadFile()", error};
      return result;
    }
    // Everything one recv() brought, unescaped: a whole reply in one call.
    result.kind = PortRead::kData;
    result.count = session_->TakeData(buffer, capacity);
    return result;
  }

  std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) override {
    if (!sock_ || !session_) return PortFailure{"WriteFile()", EBADF};
    const Clock::time_point deadline =
        Clock::now() + kWritePerByte * static_cast<int64_t>(length) + kWriteConstant;
    Queue(session_->Encode(data, length));
    const int error = SendPending(deadline);
    if (error != 0 && error != ETIMEDOUT && error != ECANCELED) return PortFailure{"WriteFile()", error};
    return std::nullopt;
  }

 private:
  void Queue(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> before = session_->TakeOutgoing();
    pending_.insert(pending_.end(), before.begin(), before.end());
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }

  // One recv(): 0 when bytes came, EAGAIN when none wait, ECONNRESET when
  // the server closed, else the error.
  int ReceiveSome() {
    uint8_t buffer[kReceiveChunk];
    for (;;) {
      const ssize_t n = ::recv(sock_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        session_->Received(buffer, static_cast<std::size_t>(n));
        return 0;
      }
      if (n == 0) return ECONNRESET;
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return EAGAIN;
      return errno;
    }
  }

  // Sends what the session and the caller queued, until the deadline or a
  // shutdown; 0, ETIMEDOUT, ECANCELED or the error.
  int SendPending(Clock::time_point deadline) {
    Queue({});
    std::size_t done = 0;
    int result = 0;
    while (done < pending_.size()) {
      const ssize_t n = ::send(sock_.Get(), pending_.data() + done, pending_.size() - done,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        result = errno;
        break;
      }
      pollfd fds[2] = {{shutdown_ ? shutdown_.Get() : -1, POLLIN, 0}, {sock_.Get(), POLLOUT, 0}};
      const int ready = ::poll(fds, 2, Remaining(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        result = ETIMEDOUT;
        break;
      }
      if (ready < 0 || fds[0].revents != 0) {
        result = ECANCELED;
        break;
      }
    }
    // What the deadline cut off is dropped, as a serial write cut short by
    // its timeout is; keeping it would send a stale request later.
    pending_.clear();
    return result;
  }

  NetLimits limits_;
  UniqueFd sock_;
  UniqueFd shutdown_;
  UniqueFd write_;
  std::unique_ptr<NetSession> session_;
  std::vector<uint8_t> pending_;
  bool lost_ = false;
};

}  // namespace

std::unique_ptr<PortDevice> CreateNetPortDevice(NetLimits limits) {
  return std::make_unique<PosixNetPortDevice>(limits);
}

}  // namespace veltrane
