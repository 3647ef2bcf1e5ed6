#include "cli/net_reader.h"

#include "cli/port_failure_text.h"
#include "cli/trace_log.h"
#include "common/log_sink.h"
#include "device/frames.h"

namespace veltrane::cli {

// The waiter's texts are the window's; the tool takes the reply as a value.
class NetReader::QuietLog final : public LogSink {
 public:
  void SetText(const std::string&) override {}
  bool WantsText() const override { return false; }
};

NetReader::NetReader(ReaderPlan plan, PortUrl url, const NetErrorCodes& errors, ReaderTrace* trace,
                     std::function<bool()> interrupted)
    : url_(std::move(url)),
      errors_(errors),
      trace_(trace),
      interrupted_(interrupted),
      steps_(std::move(plan), std::move(interrupted)),
      log_(std::make_unique<QuietLog>()) {}

NetReader::~NetReader() = default;

NetReader::Clock::time_point NetReader::Deadline() const {
  switch (phase_) {
    case Phase::kConnect:
    case Phase::kNegotiate: return open_deadline_;
    case Phase::kExchange: return reply_deadline_;
    case Phase::kDone: break;
  }
  return Clock::time_point::max();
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
  const std::vector<uint8_t> purge = session_->Purge();
  outgoing_.insert(outgoing_.end(), purge.begin(), purge.end());
  session_->DropData();
  ring_.Reset();
  if (action.kind == Kind::kRead) {
    const ReadRequest frame = BuildReadRequest();
    if (trace_) trace_->OnRequest(frame.data(), frame.size());
    const std::vector<uint8_t> wire = session_->Encode(frame.data(), frame.size());
    outgoing_.insert(outgoing_.end(), wire.begin(), wire.end());
  } else {
    const WriteRequest frame = BuildWriteRequest(action.record);
    if (trace_) trace_->OnRequest(frame.data(), frame.size());
    const std::vector<uint8_t> wire = session_->Encode(frame.data(), frame.size());
    outgoing_.insert(outgoing_.end(), wire.begin(), wire.end());
  }
  waiter_ = std::make_unique<ReplyWaiter>(ring_, *log_, trace_);
  waiter_steps_ = 0;
  ++exchange_;
  reply_deadline_ = now + kReplyWait;
  phase_ = Phase::kExchange;
}

void NetReader::Connected(Clock::time_point now) {
  session_ = std::make_unique<NetSession>(url_.mode);
  phase_ = Phase::kNegotiate;
  Negotiate(now);
}

void NetReader::OpenFailed(const PortError& error) {
  if (phase_ != Phase::kConnect) return;
  Opened(false, OpenFailureText(error), Clock::now());
}

void NetReader::Opened(bool opened, const std::string& error, Clock::time_point now) {
  Act(steps_.Opened(opened, error), now);
}

void NetReader::TakeSessionOutput() {
  // While the send queue is full the session keeps its answers, and its
  // Room() shrinks until they have gone: a server that asks faster than it
  // reads stops being read instead of growing our memory.
  if (!session_ || outgoing_.size() >= kMaxOutgoing) return;
  const std::vector<uint8_t> out = session_->TakeOutgoing();
  outgoing_.insert(outgoing_.end(), out.begin(), out.end());
}

void NetReader::Sent() { TakeSessionOutput(); }

std::size_t NetReader::Room() const {
  if (!session_ || phase_ == Phase::kConnect || phase_ == Phase::kDone) return 0;
  return session_->Room();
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
  switch (phase_) {
    case Phase::kConnect:
      if (stop) Opened(false, {}, now);
      else if (now >= open_deadline_) OpenFailed(OpenError(errors_.timedOut));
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
