// The user-interface thread of tests and benchmarks: a queue of posted calls
// that some thread runs. A test either drains it itself when it chooses to
// (or never, to model a busy user-interface thread), runs it like a GUI's
// idle event loop (Run(), which sleeps without a time limit while nothing is
// queued and so adds no wake-ups of its own), or gives it a thread of its own
// (UiLoopThread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/ui_call.h"
#include "tests/support/waiting.h"

namespace veltrane::test {

class FakeUiThread {
 public:
  UiPoster Poster() {
    return [this](std::function<void()> call) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
      }
      cv_.notify_all();
    };
  }

  std::size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }

  // Waits until a call is queued; false when none came within `limit` or
  // Quit() was called first.
  bool WaitPending(std::chrono::milliseconds limit = kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return !calls_.empty() || quit_; }) && !calls_.empty();
  }

  // Runs the calls queued now (abandoned ones included: they do nothing).
  void Drain() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& call : calls) call();
  }

  // Runs queued calls one by one until `done` holds (checked whenever the
  // queue is empty).
  template <class Pred>
  void PumpUntil(Pred done) {
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(1), [&] { return !calls_.empty(); });
        if (calls_.empty()) {
          lock.unlock();
          if (done()) return;
          continue;
        }
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      call();
    }
  }

  // Runs calls on the calling thread as they come, until Quit() and nothing
  // is left.
  void Run() {
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return quit_ || !calls_.empty(); });
        if (calls_.empty()) return;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      call();
    }
  }

  void Quit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
  bool quit_ = false;
};

// A user-interface thread of its own that runs posted calls as they arrive.
class UiLoopThread {
 public:
  UiLoopThread() : thread_([this] { queue_.Run(); }) {}
  ~UiLoopThread() {
    queue_.Quit();
    thread_.join();
  }
  UiLoopThread(const UiLoopThread&) = delete;
  UiLoopThread& operator=(const UiLoopThread&) = delete;

  UiPoster Poster() { return queue_.Poster(); }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  FakeUiThread queue_;
  std::thread thread_;
};

}  // namespace veltrane::test
