#include "device/device_transaction.h"

namespace veltrane {

DeviceTransaction::DeviceTransaction(RequestSink send, LogSink* log, RingProducer producer)
    : send_(std::move(send)), log_(log), producer_(producer) {}

DeviceTransaction::~DeviceTransaction() { Stop(); }

void DeviceTransaction::TextKeeper::SetText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = text;
  }
  if (log_) log_->SetText(text);
}

std::string DeviceTransaction::TextKeeper::Last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

void DeviceTransaction::StartRead() {
  const ReadRequest frame = BuildReadRequest();
  Start(frame.data(), frame.size());
}

void DeviceTransaction::StartWrite(const DeviceSettings& record) {
  const WriteRequest frame = BuildWriteRequest(record);
  Start(frame.data(), frame.size());
}

void DeviceTransaction::Start(const uint8_t* frame, std::size_t length) {
  // The previous waiter stops before the ring it reads is emptied under it;
  // it stops first, so that nothing stands between the request leaving and
  // the ring being emptied for its answer.
  waiter_.Stop();
  pace_->Begin();
  if (producer_ == RingProducer::kOtherThread) {
    ring_.Discard();
    if (trace_) trace_->OnRequest(frame, length);
    send_(frame, length);
  } else {
    if (trace_) trace_->OnRequest(frame, length);
    send_(frame, length);
    ring_.Discard();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = false;
    result_ = TransactionResult{};
  }
  if (pacing_ == WaiterPacing::kByArrival) {
    // Paced by arrival, nothing polls on a schedule: the waiter runs inside
    // Wait(), on the thread that would block there anyway, rather than on a
    // thread of its own for every request.
    inline_token_.Reset();
    std::lock_guard<std::mutex> lock(mutex_);
    waiter_pending_ = true;
    return;
  }
  waiter_.Start(ring_, keeper_, trace_, sleep_, [this](const Reply& reply) { Finish(reply); });
}

void DeviceTransaction::Stop() {
  inline_token_.Cancel();
  waiter_.Stop();
  // A request whose waiter never ran (Wait was not called) ends unanswered,
  // so that a later Wait returns instead of blocking. Nothing was reported
  // for it: its text is the one a waiter shows first.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiter_pending_) return;
    waiter_pending_ = false;
    result_ = TransactionResult{};
    result_.text = kDataSentText;
    done_ = true;
  }
  done_cv_.notify_all();
}

bool DeviceTransaction::Push(uint8_t byte) {
  const bool kept = ring_.Push(byte);
  pace_->Arrived(ring_.Held());
  return kept;
}

void DeviceTransaction::Finish(const Reply& reply) {
  TransactionResult result;
  result.kind = reply.kind;
  result.record = reply.record;
  result.text = keeper_.Last();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
    done_ = true;
  }
  done_cv_.notify_all();
}

TransactionResult DeviceTransaction::Wait() {
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending = waiter_pending_;
    waiter_pending_ = false;
  }
  if (pending) {
    ReplyWaiter waiter(ring_, keeper_, trace_);
    waiter.RunByArrival(*pace_, inline_token_);
    Finish(waiter.reply());
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_cv_.wait(lock, [&] { return done_; });
  return result_;
}

}  // namespace veltrane
