#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/ui_call.h"

namespace veltrane {

// A user-interface thread for tests: a queue of calls that the test's own
// thread drains when it chooses to (or never, to model a busy UI thread).
class FakeUiThread {
 public:
  UiPoster Poster() {
    return [this](std::function<void()> f) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(f));
      }
      cv_.notify_all();
    };
  }

  // Runs queued calls until `done` holds (checked between calls).
  template <class Pred>
  void PumpUntil(Pred done) {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(1), [&] { return !queue_.empty(); });
        if (queue_.empty()) {
          if (done()) return;
          continue;
        }
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      f();
    }
  }

  std::size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

  // Runs whatever is queued now (abandoned calls included; they do nothing).
  void Drain() {
    std::deque<std::function<void()>> q;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      q.swap(queue_);
    }
    for (auto& f : q) f();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace veltrane
