// A reader behind a serial device server, without the system calls: looking
// up and connecting under the open's one deadline, the line's negotiation,
// the write queue, reads and purges. Each platform supplies a NetSocket
// (net_port_posix.cpp, net_port_win32.cpp) that makes the calls and knows
// its error codes; NetLink is the PortDevice both platforms' ports are.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/net_port.h"
#include "serial/net_session.h"
#include "serial/port_device.h"

namespace veltrane {

using NetClock = std::chrono::steady_clock;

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

// The platform's codes for what the shared logic decides or tells apart.
struct NetErrorCodes {
  int wouldBlock;      // nothing to receive, or no room to send, right now
  int timedOut;        // a connect or a wait ran into the deadline
  int cancelled;       // a send given up because the port shuts down
  int closed;          // the server closed the connection
  int notOpen;         // no connection
  int badUrl;          // the port's name is no valid URL
  int noAddress;       // the host has no address
  int lookUpTimedOut;  // the host's look-up did not end by the deadline
  int refused;         // the server declined COM-PORT
  int wrongLine;       // the server set another line than asked
};

// The system calls of one connection and of the event thread's wait.
class NetSocket {
 public:
  virtual ~NetSocket() = default;

  virtual const NetErrorCodes& Errors() const = 0;
  // Whether a lost connection rather than another failure caused `error`.
  virtual bool IsLost(int error) const = 0;
  // 0 when sockets can be made at all (Winsock started), else the error.
  virtual int Usable() const = 0;

  // The addresses of host:port, by `deadline`: 0, lookUpTimedOut, or the
  // error. A look-up still running at the deadline is abandoned, never
  // waited for.
  virtual int LookUp(const std::string& host, uint16_t port, NetClock::time_point deadline,
                     std::vector<NetAddress>* out) = 0;
  // One connect, given up at `deadline`; 0 (the connection is this
  // socket's) or the error.
  virtual int Connect(const NetAddress& address, NetClock::time_point deadline) = 0;
  virtual bool Connected() const = 0;
  virtual void Disconnect() = 0;

  // One receive without waiting: 0 with *got >= 1, wouldBlock, closed, or
  // the error.
  virtual int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) = 0;
  // One send without waiting: 0 with *sent >= 1, wouldBlock, or the error.
  virtual int Send(const uint8_t* data, std::size_t length, std::size_t* sent) = 0;
  // Waits until something may be received or the deadline: 0 (look again,
  // perhaps early), timedOut or the error.
  virtual int WaitReadable(NetClock::time_point deadline) = 0;
  // Waits until there is room to send, the deadline or the shutdown signal:
  // 0 (try again), timedOut, cancelled or the error.
  virtual int WaitWritable(NetClock::time_point deadline) = 0;

  // The event thread's signals and its wait, as PortDevice has them.
  virtual int PrepareSignals() = 0;
  virtual bool HasSignals() const = 0;
  virtual void SignalShutdown() = 0;
  virtual void SignalWrite() = 0;
  virtual void ResetWrite() = 0;
  // `watchSocket`: wake for received bytes; `dataHeld`: bytes are already
  // received and unread, so the wait only looks at the shutdown signal first.
  virtual PortWakeResult Wait(bool watchSocket, bool dataHeld, const PortDevice::Reporter& report) = 0;
  // A read stopped with more perhaps waiting: the next wait must not sleep
  // on a socket signal that has already been taken.
  virtual void MoreToRead() = 0;
};

// The network port, over any NetSocket. `now` is the clock the deadlines
// are taken from (the steady clock unless a test plays time).
class NetLink final : public PortDevice {
 public:
  using Clock = std::function<NetClock::time_point()>;

  NetLink(std::unique_ptr<NetSocket> socket, NetLimits limits, Clock now = nullptr);
  ~NetLink() override;

  int PrepareSignals() override { return socket_->PrepareSignals(); }
  bool HasSignals() const override { return socket_->HasSignals(); }
  void SignalShutdown() override { socket_->SignalShutdown(); }
  void SignalWrite() override { socket_->SignalWrite(); }
  void ResetWrite() override { socket_->ResetWrite(); }

  int Open(const std::string& path) override;
  bool IsOpen() const override { return socket_->Connected(); }
  void Close() override;
  std::optional<PortFailure> Configure(uint32_t eventMask) override;
  void Purge() override;
  PortWakeResult Wait(bool watchDevice, const Reporter& report) override;
  PortRead Read(uint8_t* buffer, std::size_t capacity) override;
  std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) override;

 private:
  NetClock::time_point Now() const { return now_ ? now_() : NetClock::now(); }
  void Queue(const std::vector<uint8_t>& bytes);
  int ReceiveSome();
  int SendPending(NetClock::time_point deadline);

  std::unique_ptr<NetSocket> socket_;
  const NetErrorCodes& errors_;
  NetLimits limits_;
  Clock now_;
  std::unique_ptr<NetSession> session_;
  std::vector<uint8_t> pending_;
  // Set by Open: the negotiation has what is left of the open's time.
  NetClock::time_point open_deadline_{};
  bool lost_ = false;
};

// The platform's socket (net_port_posix.cpp, net_port_win32.cpp).
std::unique_ptr<NetSocket> CreateNetSocket();

}  // namespace veltrane
