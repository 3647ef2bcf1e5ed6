// A reader behind a serial device server, over Winsock: the socket's network
// events signal an event object, and the port's event thread waits for it
// together with the shutdown and write events, as it does on a COM port.
// What is said on the connection, and its limits, are NetLink's; this file
// makes the system calls.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "common/unique_handle_win32.h"
#include "serial/net_link.h"
#include "serial/net_lookup.h"
#include "serial/system_addresses.h"
#include "serial/wake_events_win32.h"

namespace veltrane {

namespace {

// The Winsock and Win32 codes NetLink compares results against; ERROR_TIMEOUT marks a look-up that
// ran out of time, kept apart from WSAETIMEDOUT for a connect.
const NetErrorCodes kErrors = {
    WSAEWOULDBLOCK,           // wouldBlock
    WSAETIMEDOUT,             // timedOut
    ERROR_OPERATION_ABORTED,  // cancelled
    WSAECONNRESET,            // closed
    WSAENOTSOCK,              // notOpen
    WSAEADDRNOTAVAIL,         // noAddress
    ERROR_TIMEOUT,            // lookUpTimedOut
};

// Cut-off for waits that must also watch the shutdown event.
constexpr DWORD kSliceMs = 50;

// Milliseconds left, rounded up and clamped to between 0 and an hour, as a DWORD for the wait
// functions; a deadline already past gives 0.
DWORD Remaining(NetClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - NetClock::now());
  return static_cast<DWORD>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

// Owns one SOCKET and closes it with closesocket on Reset or destruction; moving hands the socket
// over and leaves the source empty.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  ~UniqueSocket() { Reset(); }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  UniqueSocket(UniqueSocket&& other) noexcept : sock_(other.Release()) {}
  // Release empties `other` before Reset closes this socket, so moving an object into itself keeps
  // its socket open instead of closing it.
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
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

// Winsock is started per user and stopped with it; the library counts, so a
// look-up left running after its device is gone keeps Winsock up itself.
class WinsockUse {
 public:
  // started_ records whether WSAStartup succeeded, so that WSACleanup is called only to pair a
  // successful start.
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

class Win32NetSocket final : public NetSocket {
 public:
  // Closes the connection and any attempts before the members go, while Winsock is still started.
  ~Win32NetSocket() override { Disconnect(); }

  const NetErrorCodes& Errors() const override { return kErrors; }
  bool IsLost(int error) const override {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN ||
           error == WSAETIMEDOUT || error == WSAEHOSTUNREACH || error == WSAENETUNREACH ||
           error == WSAESHUTDOWN || error == WSAENETRESET;
  }
  // WSASYSNOTREADY when Winsock did not start; every other call assumes it did.
  int Usable() const override { return winsock_.started() ? 0 : WSASYSNOTREADY; }

  // A numeric address is tried first; when that fails its partial output is cleared and the name
  // is looked up within the deadline, the lambda holding its own WinsockUse for as long as it
  // runs.
  int LookUp(const std::string& host, uint16_t port, NetClock::time_point deadline,
             std::vector<NetAddress>* out) override {
    const std::string service = std::to_string(port);
    // An address written as numbers is taken as it is and cannot hang.
    if (GetAddresses(host, service, AI_NUMERICHOST, WSAEADDRNOTAVAIL, out) == 0) return 0;
    out->clear();
    return LookUpWithin(
        [host, service](std::vector<NetAddress>* found) {
          const WinsockUse winsock;
          return GetAddresses(host, service, 0, WSAEADDRNOTAVAIL, found);
        },
        deadline, kErrors.lookUpTimedOut, out);
  }

  // Starts a non-blocking connect to one address under the index `attempt`; the socket is made
  // non-blocking with FIONBIO before connect(), so WSAEWOULDBLOCK is the code of a connect under
  // way.
  int BeginConnect(std::size_t attempt, const NetAddress& address) override {
    sockaddr_storage storage{};
    if (address.address.size() > sizeof storage) return WSAEADDRNOTAVAIL;
    std::memcpy(&storage, address.address.data(), address.address.size());
    UniqueSocket sock;
    sock.Reset(::socket(address.family, address.socketType, address.protocol));
    if (!sock) return WSAGetLastError();
    u_long nonBlocking = 1;
    if (ioctlsocket(sock.Get(), FIONBIO, &nonBlocking) != 0) return WSAGetLastError();
    bool connected = true;
    if (::connect(sock.Get(), reinterpret_cast<const sockaddr*>(&storage),
                  static_cast<int>(address.address.size())) != 0) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return error;
      connected = false;
    }
    if (attempts_.size() <= attempt) attempts_.resize(attempt + 1);
    // Reset closes any socket left in that slot by an earlier attempt before taking the new one.
    attempts_[attempt].sock.Reset(sock.Release());
    attempts_[attempt].connected = connected;
    return 0;
  }

  // Winsock reports a non-blocking connect that succeeded in the write set and one that failed in
  // the except set, so each attempt goes into both; returns 0 with *attempt and *result once one
  // has ended, WSAETIMEDOUT otherwise.
  int WaitConnect(NetClock::time_point until, std::size_t* attempt, int* result) override {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    std::size_t count = 0;
    for (std::size_t i = 0; i < attempts_.size(); ++i) {
      if (!attempts_[i].sock) continue;
      if (attempts_[i].connected) {
        *attempt = i;
        *result = 0;
        return 0;
      }
      // NetLink starts at most kMaxAddresses attempts, well below
      // FD_SETSIZE (64).
      FD_SET(attempts_[i].sock.Get(), &writable);
      FD_SET(attempts_[i].sock.Get(), &failed);
      ++count;
    }
    if (count == 0) return WSAETIMEDOUT;
    const DWORD left = Remaining(until);
    // The milliseconds left as seconds and microseconds: 1500 ms gives {1, 500000}.
    timeval limit{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    // Winsock ignores select()'s first argument; the sets alone name the sockets.
    const int n = ::select(0, nullptr, &writable, &failed, &limit);
    if (n < 0) return WSAGetLastError();
    if (n == 0) return WSAETIMEDOUT;
    // Attempts are looked at in index order and only the first that ended is reported; others stay
    // set for the next call.
    for (std::size_t i = 0; i < attempts_.size(); ++i) {
      Attempt& a = attempts_[i];
      if (!a.sock) continue;
      const bool wrote = FD_ISSET(a.sock.Get(), &writable) != 0;
      if (!wrote && FD_ISSET(a.sock.Get(), &failed) == 0) continue;
      int soError = 0;
      int size = sizeof soError;
      if (::getsockopt(a.sock.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size) != 0)
        soError = WSAGetLastError();
      // A socket in the except set only, with no error in SO_ERROR, is still counted as refused,
      // so that a failed connect is never taken as a success.
      if (soError == 0 && !wrote) soError = WSAECONNREFUSED;
      *attempt = i;
      *result = soError;
      if (soError != 0) a.sock.Reset();
      return 0;
    }
    return WSAETIMEDOUT;
  }

  // Keeps the winning socket, closes the other attempts and ties the socket to its event; when the
  // event cannot be made or bound the socket is closed too, so Connected() is false and the error
  // is returned.
  int KeepConnection(std::size_t attempt) override {
    sock_.Reset(attempts_.at(attempt).sock.Release());
    attempts_.clear();
    // Request frames are a few bytes each; waiting to fill a segment would
    // only delay them.
    const BOOL one = TRUE;
    ::setsockopt(sock_.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // Received bytes, room to send again after a send that found none, and
    // the end of the connection all set the socket's event.
    if (!socket_event_) {
      // The event is made here when PrepareSignals has not yet run on this object.
      if (const int error = PrepareSignals(); error != 0) {
        sock_.Reset();
        return error;
      }
    }
    if (WSAEventSelect(sock_.Get(), socket_event_.Get(), FD_READ | FD_WRITE | FD_CLOSE) != 0) {
      const int error = WSAGetLastError();
      sock_.Reset();
      return error;
    }
    return 0;
  }
  bool Connected() const override { return static_cast<bool>(sock_); }
  void Disconnect() override {
    sock_.Reset();
    attempts_.clear();
  }

  // Returns 0 with *got above 0, WSAECONNRESET when the peer has closed (recv gives 0), or
  // Winsock's code, WSAEWOULDBLOCK when nothing is waiting.
  int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    const int n = ::recv(sock_.Get(), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (n > 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (n == 0) return WSAECONNRESET;
    return WSAGetLastError();
  }

  std::size_t Available() override {
    u_long count = 0;
    if (ioctlsocket(sock_.Get(), FIONREAD, &count) != 0) return 0;
    return static_cast<std::size_t>(count);
  }

  // A send that took no bytes is reported as WSAEWOULDBLOCK, so the caller waits for room and
  // tries again.
  int Send(const uint8_t* data, std::size_t length, std::size_t* sent) override {
    const int n = ::send(sock_.Get(), reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
    if (n > 0) {
      *sent = static_cast<std::size_t>(n);
      return 0;
    }
    return n == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
  }

  // Waits at most one slice for the socket's event and then clears it, returning 0 whether or not
  // it was set; only a deadline already reached gives WSAETIMEDOUT, so the caller tries a receive
  // and comes back while time is left.
  int WaitReadable(NetClock::time_point deadline) override {
    const DWORD left = Remaining(deadline);
    if (left == 0) return WSAETIMEDOUT;
    WaitForSingleObject(socket_event_.Get(), std::min<DWORD>(left, kSliceMs));
    ResetNetworkEvents();
    return 0;
  }

  // The shutdown event is checked before each slice and the wait lasts at most kSliceMs, so a
  // blocked write notices a shutdown within one slice; a slice of at most 50 ms fits the
  // microseconds field alone.
  int WaitWritable(NetClock::time_point deadline) override {
    if (events_.ShutdownSignalled()) return ERROR_OPERATION_ABORTED;
    const DWORD left = Remaining(deadline);
    if (left == 0) return WSAETIMEDOUT;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(sock_.Get(), &writable);
    const DWORD slice = std::min<DWORD>(left, kSliceMs);
    timeval limit{0, static_cast<long>(slice * 1000)};
    ::select(0, nullptr, &writable, nullptr, &limit);
    return 0;
  }

  // Prepares the shutdown and write events, then makes the socket's manual-reset event unset, or
  // resets the one made before, so that nothing left from an earlier connection wakes the next
  // wait.
  int PrepareSignals() override {
    if (const int error = events_.Prepare(); error != 0) return error;
    if (socket_event_) {
      ResetEvent(socket_event_.Get());
      return 0;
    }
    socket_event_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    return socket_event_ ? 0 : static_cast<int>(GetLastError());
  }
  bool HasSignals() const override { return events_.Ready(); }
  void SignalShutdown() override { events_.SignalShutdown(); }
  void SignalWrite() override { events_.SignalWrite(); }
  void ResetWrite() override { events_.ResetWrite(); }

  // Shutdown, a write request when writeFirst, and held data are answered without blocking;
  // otherwise it waits without limit on the shutdown event, the socket's event when wanted, and
  // the write event.
  PortWakeResult Wait(const NetWaitFor& what, const PortDevice::Reporter& report) override {
    if (events_.ShutdownSignalled()) return {PortWake::kShutdown, std::nullopt};
    if (what.writeFirst && WaitForSingleObject(events_.WriteEvent(), 0) == WAIT_OBJECT_0)
      return {PortWake::kWrite, std::nullopt};
    if (what.dataHeld) return {PortWake::kReceived, std::nullopt};
    std::array<HANDLE, 3> events{};
    std::array<PortWake, 3> meaning{};
    DWORD count = 0;
    events[count] = events_.ShutdownEvent();
    meaning[count++] = PortWake::kShutdown;
    if (what.readable || what.writable) {
      events[count] = socket_event_.Get();
      meaning[count++] = PortWake::kReceived;
    }
    events[count] = events_.WriteEvent();
    meaning[count++] = PortWake::kWrite;
    // WaitForMultipleObjects reports the lowest index among the signalled handles, so the array's
    // order gives shutdown the first say, then the socket, then a write request.
    const DWORD result = WaitForMultipleObjects(count, events.data(), FALSE, INFINITE);
    // WAIT_FAILED and any other result past the last handle are reported as a failure of the line.
    if (result >= WAIT_OBJECT_0 + count) {
      report(PortFailure{"WaitForMultipleObjects()", LineError(static_cast<int>(GetLastError()))});
      return {PortWake::kFailed, std::nullopt};
    }
    const PortWake wake = meaning[result - WAIT_OBJECT_0];
    // The socket's event is manual-reset, so it is cleared here; otherwise every later wait would
    // return at once.
    if (wake == PortWake::kReceived) ResetNetworkEvents();
    return {wake, std::nullopt};
  }

  // The socket's event was reset when this wake-up took it: set it again,
  // so that the next wait returns at once.
  void MoreToRead() override { SetEvent(socket_event_.Get()); }

 private:
  // WSAEnumNetworkEvents clears the socket's recorded network events and resets its event object;
  // the events it returns are not looked at.
  void ResetNetworkEvents() {
    WSANETWORKEVENTS events{};
    WSAEnumNetworkEvents(sock_.Get(), socket_event_.Get(), &events);
  }

  // A connection attempt under way; `connected` when connect() succeeded at
  // once.
  struct Attempt {
    UniqueSocket sock;
    bool connected = false;
  };

  // Declared first, so it is destroyed last, after every socket has been closed.
  WinsockUse winsock_;
  UniqueSocket sock_;
  std::vector<Attempt> attempts_;
  WakeEvents events_;
  // Made once per object and reused by each connection; KeepConnection binds it to the kept
  // socket's read, write and close events.
  UniqueHandle socket_event_;
};

}  // namespace

// Each call makes a new socket with its own Winsock use, its own events and no connection.
std::unique_ptr<NetSocket> CreateNetSocket() { return std::make_unique<Win32NetSocket>(); }

}  // namespace veltrane
