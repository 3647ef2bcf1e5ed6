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

void ArrivalPace::Arrived(std::size_t held) {
  {
    // Taking the lock orders this after a waiter's test of the ring, so a
    // byte pushed just after that test still wakes it. A waiter that would
    // still lack bytes is left asleep: the bytes of a reply come in one
    // burst, and waking it for each would only put it to sleep again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_ || held < needed_) return;
  }
  cv_.notify_all();
}

void ArrivalPace::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::size_t ArrivalPace::Awaited(std::size_t held) {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_ && !ended_ && needed_ > held ? needed_ - held : 0;
}

bool ArrivalPace::Wait(const ReceiveRing& ring, std::size_t needed, CancelToken& token) {
  std::unique_lock<std::mutex> lock(mutex_);
  needed_ = needed;
  waiting_ = true;
  bool ready = false;
  for (;;) {
    if (ended_ || token.Cancelled()) break;
    if (ring.Held() >= needed) {
      ready = true;
      break;
    }
    if (CurrentTime() >= deadline_) break;
    cv_.wait_for(lock, kTick);
  }
  waiting_ = false;
  return ready;
}

}  // namespace veltrane
