// One network reader as the engine drives it, without any I/O of its own:
// the open's phases (the engine looks up and connects; a +tls URL's
// handshake runs here on TlsStage, RFC 2217's negotiation on NetSession
// above it), then the reader's steps
// (ReaderSteps), each request framed for the wire and its answer hunted by
// the reply waiter (ReplyWaiter) as bytes arrive. The engine hands in what
// happened — connected, bytes received, the line failed, the time — and
// takes out the bytes to send; the deadlines are here: the open's 3 s (for
// everything up to the settled line, the handshake included) and the reply
// wait's 2 s.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/reader_steps.h"
#include "common/line_byte_time.h"
#include "device/receive_ring.h"
#include "device/reply_waiter.h"
#include "serial/net_link.h"
#include "serial/port_cause.h"
#include "serial/net_session.h"
#include "serial/port_url.h"
#include "serial/tls_stage.h"

namespace veltrane::cli {

class ReaderTrace;

class NetReader {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Phase {
    kConnect,   // the engine looks the host up and connects
    kHandshake, // +tls: the TLS handshake
    kNegotiate, // RFC 2217: the line is being settled
    kExchange,  // a request is out, its answer awaited
    kDone,
  };

  // The open's one limit, as a network port's (NetLimits), and the reply
  // wait, as the window's waiter's 400 polls of 5 ms.
  static constexpr std::chrono::milliseconds kOpenLimit{3000};
  static constexpr std::chrono::milliseconds kReplyWait =
      ReplyWaiter::kPollInterval * ReplyWaiter::kMaxPolls;

  // `tls`: the trust a +tls URL's server is checked against (unused for
  // other URLs); null for a +tls URL fails its open.
  NetReader(ReaderPlan plan, PortUrl url, const NetErrorCodes& errors, ReaderTrace* trace,
            std::function<bool()> interrupted, std::shared_ptr<const TlsContext> tls = nullptr);
  ~NetReader();
  NetReader(const NetReader&) = delete;
  NetReader& operator=(const NetReader&) = delete;

  // Starts the steps: the open (Phase::kConnect), or done at once when a
  // stop was asked for.
  void Begin(Clock::time_point now);
  // The engine's connect: done, or failed for good (why, with the
  // platform's code when a system call failed).
  void Connected(Clock::time_point now);
  void OpenFailed(const PortError& error);
  // How many bytes the engine may receive for this reader right now: what
  // the session (or, with TLS, the TLS stage) takes whole, 0 while our
  // answers to the server wait for room to be sent. The engine receives no more than that, so nothing a
  // server sends is held beyond the session's and the send queue's limits.
  std::size_t Room() const;
  // Bytes the server sent, at most Room().
  void Received(const uint8_t* bytes, std::size_t length, Clock::time_point now);
  // The engine sent part of outgoing(): answers held back for room follow.
  void Sent();
  // A receive or a send failed, or the server closed the connection.
  void LineFailed(const PortFailure& failure, Clock::time_point now);
  // The deadlines and a stop request.
  void Tick(Clock::time_point now);

  Phase phase() const { return phase_; }
  const PortUrl& url() const { return url_; }
  Clock::time_point openDeadline() const { return open_deadline_; }
  // The next moment Tick has something to do.
  Clock::time_point Deadline() const;
  // Before this moment nothing received can take the answer further: the
  // bytes the reply waiter still lacks cannot have crossed the reader's
  // 38400 8N1 line yet. The engine leaves the socket unread until then, so
  // a reply that arrives in pieces costs a wake-up or two, not one per
  // piece. The past when anything received is worth taking at once: when
  // no more than kReadAsItComes bytes are lacking, for a device server
  // that passes them on a little late would otherwise be read a whole wait
  // later than they came.
  Clock::time_point ReadNotBefore() const;
  static constexpr std::chrono::nanoseconds kLineByteTime = veltrane::kLineByteTime;
  static constexpr std::size_t kReadAsItComes = 4;
  // What to send next (ciphertext with TLS); the engine takes it. Never
  // much above kMaxOutgoing: the session's answers wait in the session, and
  // plain bytes before the TLS stage, while it is full.
  std::vector<uint8_t>& outgoing() { return outgoing_; }
  static constexpr std::size_t kMaxOutgoing = 2048;
  const ReaderReport& report() const { return steps_.report(); }

 private:
  class QuietLog;

  void Act(ReaderSteps::Action action, Clock::time_point now);
  void Negotiate(Clock::time_point now);
  void Opened(bool opened, const std::string& error, Clock::time_point now);
  void Hunt(Clock::time_point now);
  // After a request or a piece of its answer: when the bytes the waiter
  // still needs can have arrived at the earliest.
  void AwaitLine(Clock::time_point now);
  void Finish(const Reply& reply, Clock::time_point now);
  void TakeSessionOutput();
  // Bytes for the server: straight into outgoing_, or through the TLS stage.
  void Queue(const std::vector<uint8_t>& bytes);
  void FlushTls();
  std::size_t Outgoing() const { return outgoing_.size() + plain_out_.size(); }
  // What the TLS stage has decrypted, into the session as far as it takes.
  void TakeTlsPlain(Clock::time_point now);
  void Handshake(Clock::time_point now);
  void Plain(const uint8_t* bytes, std::size_t length, Clock::time_point now);

  PortUrl url_;
  const NetErrorCodes& errors_;
  ReaderTrace* trace_;
  std::function<bool()> interrupted_;
  ReaderSteps steps_;
  Phase phase_ = Phase::kConnect;
  Clock::time_point open_deadline_{};
  Clock::time_point reply_deadline_{};
  Clock::time_point read_not_before_{};
  std::unique_ptr<NetSession> session_;
  std::unique_ptr<QuietLog> log_;
  ReceiveRing ring_;
  std::unique_ptr<ReplyWaiter> waiter_;
  int waiter_steps_ = 0;
  uint64_t exchange_ = 0;  // counts the requests sent
  std::optional<std::string> line_failure_;
  std::vector<uint8_t> outgoing_;
  std::shared_ptr<const TlsContext> tls_context_;
  std::unique_ptr<TlsStage> tls_;
  // Plain bytes the TLS stage has not taken yet.
  std::vector<uint8_t> plain_out_;
};

}  // namespace veltrane::cli
