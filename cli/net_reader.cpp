#include "cli/net_reader.h"

#include "cli/port_failure_text.h"
#include "cli/trace_log.h"
#include "common/log_sink.h"
#include "device/frames.h"
#include "serial/tls_cause.h"

namespace veltrane::cli {

// The waiter's texts are the window's; the tool takes the reply as a value.
class NetReader::QuietLog final : public LogSink {
 public:
  void SetText(const std::string&) override {}
  bool WantsText() const override { return false; }
};

NetReader::NetReader(ReaderPlan plan, PortUrl url, const NetErrorCodes& errors, ReaderTrace* trace,
                     std::function<bool()> interrupted, std::shared_ptr<const TlsContext> tls)
    : url_(std::move(url)),
      errors_(errors),
      trace_(trace),
      interrupted_(interrupted),
      steps_(std::move(plan), std::move(interrupted)),
      log_(std::make_unique<QuietLog>()),
      tls_context_(std::move(tls)) {}

NetReader::~NetReader() = default;

NetReader::Clock::time_point NetReader::Deadline() const {
  switch (phase_) {
    case Phase::kConnect:
    case Phase::kHandshake:
    case Phase::kNegotiate: return open_deadline_;
    case Phase::kExchange: return reply_deadline_;
    case Phase::kDone: break;
  }
  return Clock::time_point::max();
}

NetReader::Clock::time_point NetReader::ReadNotBefore() const {
  if (phase_ != Phase::kExchange || !waiter_) return Clock::time_point{};
  return read_not_before_;
}

void NetReader::AwaitLine(Clock::time_point now) {
  const std::size_t needed = waiter_ ? waiter_->BytesNeeded() : 0;
  const std::size_t held = ring_.Held();
  read_not_before_ = needed > held + kReadAsItComes ? now + static_cast<int64_t>(needed - held) * kLineByteTime
                                                   : Clock::time_point{};
}

void NetReader::Begin(Clock::time_point now) {
  open_deadline_ = now + kOpenLimit;
  Act(steps_.Start(), now);
}

void NetReader::Act(ReaderSteps::Action action, Clock::time_point now) {
  using Kind = ReaderSteps::Action::Kind;
  switch (action.kind) {
    case Kind::kOpen:
      phase_ = Phase::kConnect;
      return;
    case Kind::kDone:
      phase_ = Phase::kDone;
      return;
    case Kind::kRead:
    case Kind::kWrite:
      break;
  }
  // A line that already failed brings no answer.
  if (line_failure_) {
    Act(steps_.Answered(TransactionResult{}, line_failure_), now);
    return;
  }
  // As the port does before every request: what the server still holds, and
  // whatever already came in, must not be taken for this answer.
  TakeSessionOutput();
  Queue(session_->Purge());
  session_->DropData();
  ring_.Reset();
  if (action.kind == Kind::kRead) {
    const ReadRequest frame = BuildReadRequest();
    if (trace_) trace_->OnRequest(frame.data(), frame.size());
    Queue(session_->Encode(frame.data(), frame.size()));
  } else {
    const WriteRequest frame = BuildWriteRequest(action.record);
    if (trace_) trace_->OnRequest(frame.data(), frame.size());
    Queue(session_->Encode(frame.data(), frame.size()));
  }
  waiter_ = std::make_unique<ReplyWaiter>(ring_, *log_, trace_);
  waiter_steps_ = 0;
  ++exchange_;
  reply_deadline_ = now + kReplyWait;
  phase_ = Phase::kExchange;
  AwaitLine(now);
}

void NetReader::Connected(Clock::time_point now) {
  if (url_.tls) {
    // Nothing of the session, not even its greeting, goes out before the
    // server's certificate has passed.
    tls_ = std::make_unique<TlsStage>(tls_context_, url_.host);
    phase_ = Phase::kHandshake;
    Handshake(now);
    return;
  }
  session_ = std::make_unique<NetSession>(url_.mode);
  phase_ = Phase::kNegotiate;
  Negotiate(now);
}

void NetReader::Handshake(Clock::time_point now) {
  FlushTls();
  switch (tls_->state()) {
    case TlsStage::State::kHandshake:
      return;
    case TlsStage::State::kReady:
      // What came right behind the handshake is the line's first bytes.
      session_ = std::make_unique<NetSession>(url_.mode);
      phase_ = Phase::kNegotiate;
      TakeTlsPlain(now);
      if (phase_ == Phase::kNegotiate) Negotiate(now);
      return;
    case TlsStage::State::kFailed:
    case TlsStage::State::kClosed:
      if (trace_ && !tls_->detail().empty()) trace_->OnLineFailure("TLS: " + tls_->detail());
      Opened(false, OpenFailureText({TlsOpenCause(tls_->verdict()), 0}), now);
      return;
  }
}

void NetReader::OpenFailed(const PortError& error) {
  if (phase_ != Phase::kConnect) return;
  Opened(false, OpenFailureText(error), Clock::now());
}

void NetReader::Queue(const std::vector<uint8_t>& bytes) {
  if (!tls_) {
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    return;
  }
  plain_out_.insert(plain_out_.end(), bytes.begin(), bytes.end());
  FlushTls();
}

// Plain bytes into the TLS stage while the send queue has room, and what
// it made of them (and of the handshake) into the send queue.
void NetReader::FlushTls() {
  if (!tls_) return;
  for (;;) {
    const std::vector<uint8_t> cipher = tls_->TakeCipher();
    outgoing_.insert(outgoing_.end(), cipher.begin(), cipher.end());
    if (plain_out_.empty() || outgoing_.size() >= kMaxOutgoing) return;
    const std::size_t taken = tls_->SendPlain(plain_out_.data(), plain_out_.size());
    if (taken == 0) return;
    plain_out_.erase(plain_out_.begin(), plain_out_.begin() + static_cast<std::ptrdiff_t>(taken));
  }
}

void NetReader::Opened(bool opened, const std::string& error, Clock::time_point now) {
  Act(steps_.Opened(opened, error), now);
}

void NetReader::TakeSessionOutput() {
  // While the send queue is full the session keeps its answers, and its
  // Room() shrinks until they have gone: a server that asks faster than it
  // reads stops being read instead of growing our memory.
  if (!session_ || Outgoing() >= kMaxOutgoing) return;
  Queue(session_->TakeOutgoing());
}

void NetReader::Sent() {
  FlushTls();
  TakeSessionOutput();
}

std::size_t NetReader::Room() const {
  if (phase_ == Phase::kConnect || phase_ == Phase::kDone) return 0;
  if (tls_) return tls_->CipherRoom();
  if (!session_) return 0;
  return session_->Room();
}

// Decrypted bytes into the session, as much as it takes; the rest waits in
// the stage (whose CipherRoom() shrinks meanwhile).
void NetReader::TakeTlsPlain(Clock::time_point now) {
  uint8_t plain[512];
  while (tls_ && session_ && phase_ != Phase::kDone && tls_->HasPlain()) {
    const std::size_t room = std::min(sizeof plain, session_->Room());
    if (room == 0) break;
    Plain(plain, tls_->TakePlain(plain, room), now);
  }
  if (!tls_ || phase_ == Phase::kDone || phase_ == Phase::kHandshake) return;
  FlushTls();
  if (tls_->state() == TlsStage::State::kFailed || tls_->state() == TlsStage::State::kClosed) {
    if (tls_->HasPlain()) return;
    if (trace_ && !tls_->detail().empty()) trace_->OnLineFailure("TLS: " + tls_->detail());
    LineFailed(PortFailure{"ReadFile()", LineError(errors_.closed)}, now);
  }
}

void NetReader::Negotiate(Clock::time_point now) {
  const NetSession::Negotiation step = session_->Progress();
  TakeSessionOutput();
  switch (step) {
    case NetSession::Negotiation::kDone:
      Opened(true, {}, now);
      return;
    case NetSession::Negotiation::kRefused:
      Opened(false, LineFailureText(PortFailure{"SetCommState()", {PortCause::kComPortRefused, 0}}), now);
      return;
    case NetSession::Negotiation::kWrongLine:
      Opened(false, LineFailureText(PortFailure{"SetCommState()", {PortCause::kWrongLine, 0}}), now);
      return;
    case NetSession::Negotiation::kWaiting:
      return;
  }
}

void NetReader::Received(const uint8_t* bytes, std::size_t length, Clock::time_point now) {
  if (phase_ == Phase::kDone) return;
  if (tls_) {
    // The engine receives no more than Room(), which is the stage's.
    tls_->ReceivedCipher(bytes, length);
    if (phase_ == Phase::kHandshake) {
      Handshake(now);
    } else {
      TakeTlsPlain(now);
    }
    return;
  }
  Plain(bytes, length, now);
}

void NetReader::Plain(const uint8_t* bytes, std::size_t length, Clock::time_point now) {
  if (!session_ || phase_ == Phase::kDone) return;
  // The engine receives no more than Room(); whatever the session still
  // cannot take is dropped, so nothing here grows with what a server sends.
  const std::size_t taken = session_->Received(bytes, length);
  (void)taken;
  TakeSessionOutput();  // telnet's answers to the server
  if (phase_ == Phase::kNegotiate) {
    session_->DropData();  // nothing the line sends before it is set is an answer
    if (session_->Flooded()) {
      Opened(false, OpenFailureText({PortCause::kFlooded, 0}), now);
      return;
    }
    Negotiate(now);
    return;
  }
  if (phase_ != Phase::kExchange) {
    session_->DropData();
    return;
  }
  // Bytes are this exchange's only: once its answer is in (and perhaps the
  // next request queued), the rest of what came is dropped, as the port's
  // purge before the next request drops it.
  const uint64_t exchange = exchange_;
  const auto current = [&] { return phase_ == Phase::kExchange && exchange_ == exchange; };
  uint8_t data[64];
  while (session_->HasData()) {
    const std::size_t n = session_->TakeData(data, sizeof data);
    for (std::size_t i = 0; i < n; ++i) {
      if (trace_) trace_->OnReceived(data[i]);
      if (ring_.Push(data[i])) continue;
      // The ring is full: the waiter takes what it can first, as the port's
      // thread and the waiter share it; a byte still without room is dropped.
      Hunt(now);
      if (!current()) break;
      ring_.Push(data[i]);
    }
    if (current()) Hunt(now);
    if (!current()) {
      session_->DropData();
      return;
    }
  }
  AwaitLine(now);
}

// The waiter steps as far as the bytes held let it, as it does paced by
// arrival, and never more than its 400 steps in all.
void NetReader::Hunt(Clock::time_point now) {
  while (waiter_ && waiter_steps_ < ReplyWaiter::kMaxPolls && ring_.Held() >= waiter_->BytesNeeded()) {
    ++waiter_steps_;
    if (waiter_->Step()) {
      Finish(waiter_->reply(), now);
      return;
    }
  }
  if (waiter_ && waiter_steps_ >= ReplyWaiter::kMaxPolls) Finish(Reply{}, now);
}

void NetReader::Finish(const Reply& reply, Clock::time_point now) {
  TransactionResult result;
  result.kind = reply.kind;
  result.record = reply.record;
  if (trace_) trace_->FlushReceived();
  waiter_.reset();
  Act(steps_.Answered(result, line_failure_), now);
}

void NetReader::LineFailed(const PortFailure& failure, Clock::time_point now) {
  if (phase_ == Phase::kDone || line_failure_) return;
  line_failure_ = LineFailureText(failure);
  if (trace_) trace_->OnLineFailure(*line_failure_);
  switch (phase_) {
    case Phase::kConnect:
    case Phase::kHandshake:
    case Phase::kNegotiate:
      Opened(false, *line_failure_, now);
      return;
    case Phase::kExchange:
      Finish(Reply{}, now);
      return;
    case Phase::kDone:
      return;
  }
}

void NetReader::Tick(Clock::time_point now) {
  const bool stop = interrupted_ && interrupted_();
  // Decrypted bytes the session had no room for, now that it may.
  if (!stop) TakeTlsPlain(now);
  switch (phase_) {
    case Phase::kConnect:
      if (stop) Opened(false, {}, now);
      else if (now >= open_deadline_) OpenFailed(OpenError(errors_.timedOut));
      return;
    case Phase::kHandshake:
      if (stop) Opened(false, {}, now);
      else if (now >= open_deadline_) Opened(false, OpenFailureText({PortCause::kTlsHandshakeTimedOut, 0}), now);
      return;
    case Phase::kNegotiate:
      // A server that does not settle the line within the open's limit
      // fails like a line that will not take its settings.
      if (stop) Opened(false, {}, now);
      else if (now >= open_deadline_)
        Opened(false, LineFailureText(PortFailure{"SetCommState()", LineError(errors_.timedOut)}), now);
      return;
    case Phase::kExchange:
      if (stop || now >= reply_deadline_) Finish(Reply{}, now);
      return;
    case Phase::kDone:
      return;
  }
}

}  // namespace veltrane::cli
