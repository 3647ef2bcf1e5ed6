/*
 * Drives a three-state machine over the receive ring. HuntHeader drops bytes until it finds 0x4E
 * with a usable length. AwaitFrame copies that many bytes into the working copy, then checks and
 * parses them. Dispatch publishes the reply, reports it and empties the ring. Run paces the steps
 * by the caller's sleep and RunByArrival by ArrivalPace, while ReplyWaiterThread runs Run on its
 * own thread.
 */
#include "device/reply_waiter.h"

#include "device/device_report.h"

namespace veltrane {

bool ReplyWaiter::Step() {
  bool dispatched = false;
  switch (state_) {
    case State::kHuntHeader:
      HuntHeader();
      break;
    case State::kAwaitFrame:
      AwaitFrame();
      break;
    case State::kDispatch:
      Dispatch();
      dispatched = true;
      break;
  }
  return dispatched;
}

std::size_t ReplyWaiter::BytesNeeded() const {
  switch (state_) {
    case State::kHuntHeader:
      return kHuntBytes;
    case State::kAwaitFrame:
      return length_;
    case State::kDispatch:
      return 0;
  }
  return 0;
}

void ReplyWaiter::HuntHeader() {
  if (ring_.Held() < kHuntBytes) return;
  const uint8_t header = *ring_.Peek(kHeaderAt);
  const uint8_t length = *ring_.Peek(kLengthAt);
  // A length of 2..60 is taken. For example, 4E 1A gives length 26, while 4E 01 or 4E 3D drops
  // only the 4E byte, and the hunt resumes at the next byte.
  if (header == kReplyHeader && length >= kMinFrameLength && length <= kWorkingCopySize) {
    length_ = length;
    state_ = State::kAwaitFrame;
    return;
  }
  if (trace_) trace_->OnSkipped(header);
  ring_.Consume(1);
}

void ReplyWaiter::AwaitFrame() {
  const std::size_t write = ring_.WritePos();
  const std::size_t start = ring_.ReadPos();
  // W is loaded once, with acquire, and reused below, so the copy and a later ConsumeTo both work
  // from the same snapshot of published bytes.
  if (ReceiveRing::Distance(start, write) < length_) return;

  copy_.fill(0);
  for (std::size_t i = 0; i < length_; ++i) copy_[i] = ring_.At(start + i);
  const FrameVerdict verdict = CheckReplyFrame(copy_.data(), length_);
  if (verdict == FrameVerdict::kAccepted) {
    accepted_ = ParseReply(copy_.data(), length_);
    if (trace_) trace_->OnFrame(verdict, accepted_.kind, copy_.data(), length_);
    state_ = State::kDispatch;
    return;
  }
  if (trace_) trace_->OnFrame(verdict, Reply::Kind::kNone, copy_.data(), length_);
  // A refused frame drops everything held up to the W read above, not only its header.
  ring_.ConsumeTo(write);
  state_ = State::kHuntHeader;
}

void ReplyWaiter::Dispatch() {
  reply_ = accepted_;
  ReportDeviceReply(reply_, log_);
  ring_.Discard();
}

int ReplyWaiter::Run(const std::function<bool(int)>& sleep) {
  log_.SetText(kDataSentText);
  state_ = State::kHuntHeader;
  reply_ = Reply{};
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    const bool dispatched = Step();
    // sleep still runs after the dispatching step, so Run ends one interval after a dispatch. A
    // false from sleep ends it at once.
    if (!sleep(poll) || dispatched) break;
  }
  return 0;
}

void ReplyWaiter::RunByArrival(ArrivalPace& pace, CancelToken& token) {
  log_.SetText(kDataSentText);
  state_ = State::kHuntHeader;
  reply_ = Reply{};
  for (int step = 0; step < kMaxPolls; ++step) {
    if (!pace.Wait(ring_, BytesNeeded(), token)) break;
    if (Step()) break;
  }
}

void ReplyWaiterThread::Start(ReceiveRing& ring, LogSink& log, TransactionObserver* trace,
                              PollSleep sleep, Finished finished) {
  Stop();
  token_.Reset();
  running_.store(true);
  thread_ = std::thread([this, &ring, &log, trace, sleep = std::move(sleep),
                         finished = std::move(finished)] {
    ReplyWaiter waiter(ring, log, trace);
    waiter.Run([&](int poll) {
      return sleep ? sleep(poll, token_) : token_.SleepFor(ReplyWaiter::kPollInterval);
    });
    if (finished) finished(waiter.reply());
    running_.store(false);
  });
}

void ReplyWaiterThread::Stop() {
  if (!thread_.joinable()) return;
  token_.Cancel();
  thread_.join();
}

bool ReplyWaiterThread::Running() const { return running_.load(); }

}  // namespace veltrane
