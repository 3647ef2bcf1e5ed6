// Waiting in tests without making the verdict depend on the machine's speed:
// every wait has a limit far beyond what a loaded machine needs, and exists
// only so that a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace veltrane::test {

// Against hangs only: every wait in the tests ends long before this.
constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(20);

// Polls pred until it holds or `limit` runs out; true when it held.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Ends the test program with a message when it is still alive `limit` after
// its construction: a deadlock fails the run instead of hanging it.
class DeadlockWatchdog {
 public:
  explicit DeadlockWatchdog(std::chrono::seconds limit);
  ~DeadlockWatchdog();
  DeadlockWatchdog(const DeadlockWatchdog&) = delete;
  DeadlockWatchdog& operator=(const DeadlockWatchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Runs body on this thread under a DeadlockWatchdog.
void RunWithin(std::chrono::seconds limit, const std::function<void()>& body);

}  // namespace veltrane::test
