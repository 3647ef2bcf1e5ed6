#include "cli/poll_pacer.h"

#include "device/reply_waiter.h"

namespace veltrane::cli {

void PollPacer::Begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  deadline_ = Clock::now() + ReplyWaiter::kMaxPolls * ReplyWaiter::kPollInterval;
  seen_ = arrived_;
  progressed_ = false;
  again_ = false;
  answered_ = false;
}

void PollPacer::OnByte() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++arrived_;
  }
  cv_.notify_one();
}

void PollPacer::OnProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  progressed_ = true;
}

void PollPacer::OnAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  answered_ = true;
}

bool PollPacer::Sleep(CancelToken& token) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (answered_ || token.Cancelled()) return false;
  const Clock::time_point now = Clock::now();
  if (now >= deadline_) return false;
  bool fresh = arrived_ != seen_;
  if (!fresh && !progressed_ && !again_) {
    cv_.wait_until(lock, std::min(deadline_, now + ReplyWaiter::kPollInterval),
                   [&] { return arrived_ != seen_; });
    fresh = arrived_ != seen_;
  }
  // Bytes that came may complete what the waiter waits for (four bytes to
  // judge a header, then the whole frame), and the step they allow may leave
  // the next one ready (a header found with its frame already held): after
  // fresh bytes, step twice; after a step that moved, step again.
  again_ = fresh;
  progressed_ = false;
  seen_ = arrived_;
  return !token.Cancelled();
}

}  // namespace veltrane::cli
