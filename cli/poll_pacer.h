// The reply waiter's pace in the command-line tool. The window's waiter
// looks at the ring every 5 ms, so an answer waits up to one interval to be
// seen and one more to be dispatched, and the waiter sleeps once more after
// reporting it. A tool that waits for nothing else steps the waiter as soon
// as something can move it on instead: when bytes arrive, right after a step
// that moved (a byte dropped, a frame judged), and ends it as soon as the
// answer is reported. With nothing arriving it still looks every 5 ms, and it
// gives up after the window's 400 polls' worth of time (2 s), so a silent
// reader is "no answer" after the same wait as in the window. (The waiter
// still counts its polls: a line that streams noise uses them up sooner.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/cancel_token.h"

namespace veltrane::cli {

class PollPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // A new request has gone out: the wait starts now.
  void Begin();
  // From the port's thread: a byte was pushed into the ring.
  void OnByte();
  // From the waiter: its step moved on (a byte dropped, a frame checked).
  void OnProgress();
  // From the waiter: the answer was reported.
  void OnAnswer();

  // The waiter's sleep between polls. False ends the waiter.
  bool Sleep(CancelToken& token);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  Clock::time_point deadline_{};
  uint64_t arrived_ = 0;
  uint64_t seen_ = 0;
  bool progressed_ = false;
  bool again_ = false;
  bool answered_ = false;
};

}  // namespace veltrane::cli
