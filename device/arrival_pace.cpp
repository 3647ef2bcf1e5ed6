#include "device/arrival_pace.h"

#include <algorithm>

#include "device/reply_waiter.h"

namespace veltrane {

ArrivalPace::ArrivalPace(ClockFn now) : now_(std::move(now)) {}

void ArrivalPace::Begin() {
  const Clock::time_point deadline = CurrentTime() + ReplyWaiter::kMaxPolls * ReplyWaiter::kPollInterval;
  std::lock_guard<std::mutex> lock(mutex_);
  deadline_ = deadline;
  ended_ = false;
}

void ArrivalPace::Arrived() {
  // Taking the lock orders the notification after a waiter's test of the
  // ring, so a byte pushed just after that test still wakes it.
  { std::lock_guard<std::mutex> lock(mutex_); }
  cv_.notify_all();
}

void ArrivalPace::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  cv_.notify_all();
}

bool ArrivalPace::Wait(const ReceiveRing& ring, std::size_t needed, CancelToken& token) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (ended_ || token.Cancelled()) return false;
    if (ring.Held() >= needed) return true;
    if (CurrentTime() >= deadline_) return false;
    cv_.wait_for(lock, kTick);
  }
}

}  // namespace veltrane
