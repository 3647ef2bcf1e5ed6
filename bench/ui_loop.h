// The user-interface thread of the benchmarks: a queue of calls run by one
// thread that sleeps without a time limit while the queue is empty, like a
// GUI's idle event loop (so it adds no wake-ups of its own).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "common/ui_call.h"

namespace veltrane::bench {

class UiLoop {
 public:
  UiPoster Poster() {
    return [this](std::function<void()> f) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(f));
      }
      cv_.notify_one();
    };
  }

  // Runs calls on the calling thread until Quit().
  void Run() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      f();
    }
  }

  void Quit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

}  // namespace veltrane::bench
