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

#include "serial/net_addresses.h"
#include "serial/net_port.h"
#include "serial/net_session.h"
#include "serial/port_device.h"
#include "serial/tls_stage.h"

namespace veltrane {

using NetClock = std::chrono::steady_clock;

// The platform's codes for what the shared logic decides or tells apart.
struct NetErrorCodes {
  int wouldBlock;      // nothing to receive, or no room to send, right now
  int timedOut;        // a connect or a wait ran into the deadline
  int cancelled;       // a send given up because the port shuts down
  int closed;          // the server closed the connection
  int notOpen;         // no connection
  int noAddress;       // the host has no address
  int lookUpTimedOut;  // the host's look-up did not end by the deadline
};

// What the event thread's wait watches, besides the shutdown and write
// signals.
struct NetWaitFor {
  bool readable = false;    // received bytes (there is room to take them)
  bool writable = false;    // room to send (bytes are queued for the server)
  bool dataHeld = false;    // bytes are received and unread: do not sleep
  // The last drain stopped at what had arrived when it began: a write
  // requested meanwhile goes before more received bytes.
  bool writeFirst = false;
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
  // Starts connection attempt number `attempt` (0, 1, ... in the order
  // started) without waiting: 0 when it is under way (or already
  // connected: the next WaitConnect reports it), else its error, and the
  // attempt is over.
  virtual int BeginConnect(std::size_t attempt, const NetAddress& address) = 0;
  // Waits until an attempt under way ends or `until`: 0 with the attempt and
  // its result (0: connected), timedOut when none ended by then, or the
  // error of the wait. A failed attempt is closed.
  virtual int WaitConnect(NetClock::time_point until, std::size_t* attempt, int* result) = 0;
  // The attempt that connected becomes the connection; every other one still
  // under way is closed. 0, or the error that leaves no connection.
  virtual int KeepConnection(std::size_t attempt) = 0;
  virtual bool Connected() const = 0;
  // Closes the connection and every attempt under way.
  virtual void Disconnect() = 0;

  // One receive without waiting: 0 with *got >= 1, wouldBlock, closed, or
  // the error.
  virtual int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) = 0;
  // Bytes the system holds received for us right now (0 when it cannot
  // tell).
  virtual std::size_t Available() = 0;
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
  // Shutdown first, then (with writeFirst) a write, then the socket
  // (kReceived for readable, writable or held data), then a write.
  virtual PortWakeResult Wait(const NetWaitFor& what, const PortDevice::Reporter& report) = 0;
  // A read stopped with more perhaps waiting: the next wait must not sleep
  // on a socket signal that has already been taken.
  virtual void MoreToRead() = 0;
};

// The network port, over any NetSocket. `now` is the clock the deadlines
// are taken from (the steady clock unless a test plays time).
//
// Its limits: the whole open (look-up, connects, negotiation) has
// NetLimits::open; a new connection attempt starts every kConnectStagger
// while earlier ones are still under way (RFC 8305), at most kMaxAddresses
// of them (serial/net_addresses.h); bytes queued for the server stay under kMaxPending; one drain of
// received bytes takes what had arrived when it began (and at least one
// receive), so that a server that never stops sending cannot starve a
// write. A +tls URL puts a TlsStage between the socket and the session:
// its handshake runs within the same open limit, before the session says
// anything, and the stage's own limits bound what it holds.
class NetLink final : public PortDevice {
 public:
  using Clock = std::function<NetClock::time_point()>;
  // The trust a +tls URL's server is checked against, asked for at each
  // such open; null with why (Chinese) when it cannot be had.
  using TlsTrustSource = std::function<std::shared_ptr<const TlsContext>(std::string* error)>;

  // Answers and line settings (NetSession::kMaxHeld at most) and one
  // request block with every byte escaped (2 x 512).
  static constexpr std::size_t kMaxPending = NetSession::kMaxHeld + 2 * 512;
  // Everything held for one connection (HeldBytes).
  static constexpr std::size_t kMaxHeld = NetSession::kMaxHeld + kMaxPending;
  // Most bytes one receive takes.
  static constexpr std::size_t kReceiveChunk = 512;

  NetLink(std::unique_ptr<NetSocket> socket, NetLimits limits, Clock now = nullptr,
          TlsTrustSource tlsTrust = nullptr);
  ~NetLink() override;

  int PrepareSignals() override { return socket_->PrepareSignals(); }
  bool HasSignals() const override { return socket_->HasSignals(); }
  void SignalShutdown() override { socket_->SignalShutdown(); }
  void SignalWrite() override { socket_->SignalWrite(); }
  void ResetWrite() override { socket_->ResetWrite(); }

  // Looks up, connects and (RFC 2217) settles the line, all by one
  // deadline. A server that floods the negotiation fails the open
  // (`PortCause::kFlooded`); one that refuses or does not settle the line leaves it
  // open and Configure reports that, as a local line that will not take its
  // settings does.
  std::optional<PortError> Open(const std::string& path) override;
  bool IsOpen() const override { return socket_->Connected(); }
  void Close() override;
  std::optional<PortFailure> Configure(uint32_t eventMask) override;
  void Purge() override;
  PortWakeResult Wait(bool watchDevice, const Reporter& report) override;
  PortRead Read(uint8_t* buffer, std::size_t capacity) override;
  std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) override;

  // What is held for the connection: the session's bytes and those queued
  // for the server; never above kMaxHeld. For tests of the limits.
  std::size_t HeldBytes() const;

 private:
  NetClock::time_point Now() const { return now_ ? now_() : NetClock::now(); }
  int Connect(const std::vector<NetAddress>& addresses, NetClock::time_point deadline);
  std::optional<PortFailure> Negotiate(NetClock::time_point deadline);
  int ReceiveSome(std::size_t capacity);
  int ReceiveTls(std::size_t capacity);
  int SendPending(NetClock::time_point deadline);
  int SendSome(const uint8_t* data, std::size_t length, std::size_t* sent);
  // The handshake by the open's deadline: nothing, or why the open fails.
  std::optional<PortError> Handshake(NetClock::time_point deadline);
  bool HasCipher() const { return tls_ && (!cipher_out_.empty() || tls_->HasCipher()); }
  bool HasUnsent() const { return !pending_.empty() || (session_ && session_->HasOutgoing()) || HasCipher(); }

  std::unique_ptr<NetSocket> socket_;
  const NetErrorCodes& errors_;
  NetLimits limits_;
  Clock now_;
  std::unique_ptr<NetSession> session_;
  // Bytes for the server not yet sent, oldest first; telnet bytes are never
  // dropped, a request's data bytes are when its write gives up.
  std::vector<uint8_t> pending_;
  // What the open's negotiation ended with, for Configure.
  std::optional<PortFailure> negotiation_;
  bool lost_ = false;
  // The drain under way: what had arrived when it began, what it took.
  std::size_t drain_budget_ = 0;
  std::size_t drain_taken_ = 0;
  std::size_t drain_receives_ = 0;
  bool drain_cut_ = false;
  TlsTrustSource tls_trust_;
  std::unique_ptr<TlsStage> tls_;
  // The stage's ciphertext not yet sent: never dropped (a record cut
  // short would break the session), bounded by the stage's limits.
  std::vector<uint8_t> cipher_out_;
};

// The window's trust for +tls URLs: the system's store and every *.pem in
// the folder `tls` of `configDir` (UserConfigDir(): beside the port
// aliases). A file there without a certificate is an error.
std::shared_ptr<const TlsContext> WindowTlsContext(const std::string& configDir, std::string* error);

// The platform's socket (net_port_posix.cpp, net_port_win32.cpp).
std::unique_ptr<NetSocket> CreateNetSocket();

}  // namespace veltrane
