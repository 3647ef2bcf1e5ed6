/*
 * Paces the reply waiter's sleeps between steps. Begin arms the full poll deadline, OnWaitingFor
 * records how many held bytes the next step needs, and OnByte from the port's thread wakes the
 * sleeper once the ring holds them. OnAnswer and Stop end the waiter at its next sleep; every
 * field sits under one mutex.
 */
#include "cli/poll_pacer.h"

#include "device/reply_waiter.h"

namespace veltrane::cli {

void PollPacer::Begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  deadline_ = Clock::now() + ReplyWaiter::kMaxPolls * ReplyWaiter::kPollInterval;
  needed_ = ReplyWaiter::kHuntBytes;
  answered_ = false;
}

void PollPacer::OnByte() {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // held_ runs under this mutex, so it must not call back into the pacer.
    wake = Ready();
  }
  // Notified after unlocking, so the woken waiter does not block at once on the mutex.
  if (wake) cv_.notify_one();
}

void PollPacer::OnWaitingFor(std::size_t heldBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  needed_ = heldBytes;
}

void PollPacer::OnAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  answered_ = true;
}

void PollPacer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool PollPacer::Sleep(CancelToken& token) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (answered_ || stopped_ || token.Cancelled()) return false;
  const Clock::time_point now = Clock::now();
  if (now >= deadline_) return false;
  // Waits at most one interval and never past the deadline; a timeout still returns true, so the
  // waiter looks again.
  if (!Ready())
    cv_.wait_until(lock, std::min(deadline_, now + ReplyWaiter::kPollInterval),
                   [&] { return Ready() || stopped_; });
  return !token.Cancelled() && !stopped_;
}

}  // namespace veltrane::cli
