// A cancellable wait: threads that wait for the user-interface thread wait on
// one of these, so that whoever wants them gone (a closing port, a stopping
// reply waiter) can wake them even while the user-interface thread is busy
// waiting for them in turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veltrane {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    cv_.notify_all();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = false;
  }

  bool Cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }

  // Runs change() under the token's lock and wakes every waiter, so a waiter
  // never sees the change and leaves before the notification is finished.
  template <class F>
  void Publish(F change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    cv_.notify_all();
  }

  // Waits until pred() holds or the token is cancelled; true when pred() held.
  template <class Pred>
  bool Wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return cancelled_ || pred(); });
    return pred();
  }

  // Waits until pred() holds, cancelled or not.
  template <class Pred>
  void WaitRegardless(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, pred);
  }

  // Sleeps for d unless cancelled first; true when the full time passed.
  template <class Rep, class Period>
  bool SleepFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !cv_.wait_for(lock, d, [&] { return cancelled_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
};

}  // namespace veltrane
