/*
 * Runs a deadlock watchdog: a thread that aborts the process unless the destructor sets done_
 * within the limit. RunWithin keeps one alive only while the body runs, so the body's return is
 * what disarms it.
 */
#include "tests/support/waiting.h"

#include <cstdio>
#include <cstdlib>

namespace veltrane::test {

DeadlockWatchdog::DeadlockWatchdog(std::chrono::seconds limit)
    : thread_([this, limit] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return done_; })) {
          std::fprintf(stderr, "deadlock: the test body did not finish\n");
          std::abort();
        }
      }) {}

DeadlockWatchdog::~DeadlockWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void RunWithin(std::chrono::seconds limit, const std::function<void()>& body) {
  DeadlockWatchdog watchdog(limit);
  body();
}

}  // namespace veltrane::test
