// A reader behind a serial device server, over Winsock: the socket's network
// events signal an event object, and the port's event thread waits for it
// together with the shutdown and write events, as it does on a COM port.
// Connecting and the line's negotiation have limits, so an address that
// never accepts or never answers fails instead of hanging.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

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
// Cut-off for waits that must also watch the shutdown event.
constexpr DWORD kSliceMs = 50;

DWORD Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

bool IsLostConnection(int error) {
  return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN ||
         error == WSAETIMEDOUT || error == WSAEHOSTUNREACH || error == WSAENETUNREACH ||
         error == WSAESHUTDOWN || error == WSAENETRESET;
}

class UniqueEvent {
 public:
  UniqueEvent() = default;
  ~UniqueEvent() { Reset(); }
  UniqueEvent(const UniqueEvent&) = delete;
  UniqueEvent& operator=(const UniqueEvent&) = delete;
  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

class UniqueSocket {
 public:
  UniqueSocket() = default;
  ~UniqueSocket() { Reset(); }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  SOCKET Get() const { return sock_; }
  explicit operator bool() const { return sock_ != INVALID_SOCKET; }
  void Reset(SOCKET sock = INVALID_SOCKET) {
    if (sock_ != INVALID_SOCKET) closesocket(sock_);
    sock_ = sock;
  }
  SOCKET Release() {
    const SOCKET s = sock_;
    sock_ = INVALID_SOCKET;
    return s;
  }

 private:
  SOCKET sock_ = INVALID_SOCKET;
};

// Winsock is started per device and stopped with it; the library counts.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// One non-blocking connect, given up at the deadline; 0 or the error.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, UniqueSocket* out) {
  UniqueSocket sock;
  sock.Reset(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (!sock) return WSAGetLastError();
  u_long nonBlocking = 1;
  if (ioctlsocket(sock.Get(), FIONBIO, &nonBlocking) != 0) return WSAGetLastError();
  if (::connect(sock.Get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock.Get(), &writable);
    FD_SET(sock.Get(), &failed);
    const DWORD left = Remaining(deadline);
    timeval limit{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    const int n = ::select(0, nullptr, &writable, &failed, &limit);
    if (n < 0) return WSAGetLastError();
    if (n == 0) return WSAETIMEDOUT;
    int soError = 0;
    int size = sizeof soError;
    if (::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size) != 0)
      return WSAGetLastError();
    if (soError != 0) return soError;
    if (!FD_ISSET(sock.Get(), &writable)) return WSAECONNREFUSED;
  }
  // Request frames are a few bytes each; waiting to fill a segment would
  // only delay them.
  const BOOL one = TRUE;
  ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  out->Reset(sock.Release());
  return 0;
}

class Win32NetPortDevice final : public PortDevice {
 public:
  explicit Win32NetPortDevice(NetLimits limits) : limits_(limits) {}
  ~Win32NetPortDevice() override { Close(); }

  int PrepareSignals() override {
    for (UniqueEvent* event : {&shutdown_, &write_, &socket_event_}) {
      if (*event) {
        ResetEvent(event->Get());
        continue;
      }
      event->Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      if (!*event) return static_cast<int>(GetLastError());
    }
    return 0;
  }
  bool HasSignals() const override { return static_cast<bool>(shutdown_); }
  void SignalShutdown() override {
    if (shutdown_) SetEvent(shutdown_.Get());
  }
  void SignalWrite() override {
    if (write_) SetEvent(write_.Get());
  }
  void ResetWrite() override {
    if (write_) ResetEvent(write_.Get());
  }

  int Open(const std::string& path) override {
    Close();
    if (!winsock_.started()) return WSASYSNOTREADY;
    const auto url = ParsePortUrl(path);
    if (!url) return WSAEDESTADDRREQ;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(url->port);
    if (::getaddrinfo(url->host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
      return WSAEADDRNOTAVAIL;
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    const Clock::time_point deadline = Clock::now() + limits_.connect;
    int error = WSAEADDRNOTAVAIL;
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
      error = ConnectOne(*a, deadline, &sock_);
      if (error == 0) break;
      if (Clock::now() >= deadline) break;
    }
    if (error != 0) return error;
    if (!socket_event_ && PrepareSignals() != 0) return static_cast<int>(GetLastError());
    if (WSAEventSelect(sock_.Get(), socket_event_.Get(), FD_READ | FD_CLOSE) != 0) {
      error = WSAGetLastError();
      sock_.Reset();
      return error;
    }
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
    if (!sock_ || !session_) return PortFailure{"SetCommState()", WSAENOTSOCK};
    const Clock::time_point deadline = Clock::now() + limits_.negotiation;
    for (;;) {
      const NetSession::Negotiation step = session_->Progress();
      if (const int error = SendPending(deadline); error != 0)
        return PortFailure{"SetCommState()", error};
      switch (step) {
        case NetSession::Negotiation::kDone:
          return std::nullopt;
        case NetSession::Negotiation::kRefused:
          return PortFailure{"SetCommState()", WSAEPROTONOSUPPORT};
        case NetSession::Negotiation::kWrongLine:
          return PortFailure{"SetCommState()", ERROR_INVALID_PARAMETER};
        case NetSession::Negotiation::kWaiting:
          break;
      }
      const int error = ReceiveSome();
      if (error == 0) continue;
      if (error != WSAEWOULDBLOCK) return PortFailure{"SetCommState()", error};
      const DWORD left = Remaining(deadline);
      if (left == 0) return PortFailure{"SetCommState()", WSAETIMEDOUT};
      WaitForSingleObject(socket_event_.Get(), std::min<DWORD>(left, kSliceMs));
      ResetNetworkEvents();
    }
  }

  void Purge() override {
    if (!sock_ || !session_) return;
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
    if (WaitForSingleObject(shutdown_.Get(), 0) == WAIT_OBJECT_0) return {PortWake::kShutdown, std::nullopt};
    if (watch && session_ && session_->HasData()) return {PortWake::kReceived, std::nullopt};
    std::array<HANDLE, 3> events{};
    std::array<PortWake, 3> meaning{};
    DWORD count = 0;
    events[count] = shutdown_.Get();
    meaning[count++] = PortWake::kShutdown;
    if (watch) {
      events[count] = socket_event_.Get();
      meaning[count++] = PortWake::kReceived;
    }
    events[count] = write_.Get();
    meaning[count++] = PortWake::kWrite;
    const DWORD result = WaitForMultipleObjects(count, events.data(), FALSE, INFINITE);
    if (result >= WAIT_OBJECT_0 + count) {
      report(PortFailure{"WaitForMultipleObjects()", static_cast<int>(GetLastError())});
      return {PortWake::kFailed, std::nullopt};
    }
    const PortWake what = meaning[result - WAIT_OBJECT_0];
    if (what == PortWake::kReceived) ResetNetworkEvents();
    return {what, std::nullopt};
  }

  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    PortRead result;
    if (!sock_ || !session_ || lost_ || capacity == 0) return result;
    for (int round = 0; !session_->HasData(); ++round) {
      if (round == kCommandOnlyRounds) {
        // More may wait: make the next wait return at once.
        SetEvent(socket_event_.Get());
        return result;
      }
      const int error = ReceiveSome();
      if (error == WSAEWOULDBLOCK) return result;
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
    if (!sock_ || !session_) return PortFailure{"WriteFile()", WSAENOTSOCK};
    const Clock::time_point deadline =
        Clock::now() + kWritePerByte * static_cast<int64_t>(length) + kWriteConstant;
    Queue(session_->Encode(data, length));
    const int error = SendPending(deadline);
    if (error != 0 && error != WSAETIMEDOUT && error != ERROR_OPERATION_ABORTED)
      return PortFailure{"WriteFile()", error};
    return std::nullopt;
  }

 private:
  void ResetNetworkEvents() {
    WSANETWORKEVENTS events{};
    WSAEnumNetworkEvents(sock_.Get(), socket_event_.Get(), &events);
  }

  void Queue(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> before = session_->TakeOutgoing();
    pending_.insert(pending_.end(), before.begin(), before.end());
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }

  // One recv(): 0 when bytes came, WSAEWOULDBLOCK when none wait,
  // WSAECONNRESET when the server closed, else the error.
  int ReceiveSome() {
    char buffer[kReceiveChunk];
    const int n = ::recv(sock_.Get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      session_->Received(reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(n));
      return 0;
    }
    if (n == 0) return WSAECONNRESET;
    return WSAGetLastError();
  }

  // Sends what is queued, until the deadline or a shutdown; 0,
  // WSAETIMEDOUT, ERROR_OPERATION_ABORTED or the error.
  int SendPending(Clock::time_point deadline) {
    Queue({});
    std::size_t done = 0;
    int result = 0;
    while (done < pending_.size()) {
      const int n = ::send(sock_.Get(), reinterpret_cast<const char*>(pending_.data() + done),
                           static_cast<int>(pending_.size() - done), 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        result = error;
        break;
      }
      if (shutdown_ && WaitForSingleObject(shutdown_.Get(), 0) == WAIT_OBJECT_0) {
        result = ERROR_OPERATION_ABORTED;
        break;
      }
      const DWORD left = Remaining(deadline);
      if (left == 0) {
        result = WSAETIMEDOUT;
        break;
      }
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(sock_.Get(), &writable);
      const DWORD slice = std::min<DWORD>(left, kSliceMs);
      timeval limit{0, static_cast<long>(slice * 1000)};
      ::select(0, nullptr, &writable, nullptr, &limit);
    }
    // What the deadline cut off is dropped, as a serial write cut short by
    // its timeout is; keeping it would send a stale request later.
    pending_.clear();
    return result;
  }

  NetLimits limits_;
  WinsockUse winsock_;
  UniqueSocket sock_;
  UniqueEvent shutdown_;
  UniqueEvent write_;
  UniqueEvent socket_event_;
  std::unique_ptr<NetSession> session_;
  std::vector<uint8_t> pending_;
  bool lost_ = false;
};

}  // namespace

std::unique_ptr<PortDevice> CreateNetPortDevice(NetLimits limits) {
  return std::make_unique<Win32NetPortDevice>(limits);
}

}  // namespace veltrane
