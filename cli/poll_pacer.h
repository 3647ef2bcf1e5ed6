// The reply waiter's pace in the command-line tool. The window's waiter
// looks at the ring every 5 ms, so an answer waits up to one interval to be
// seen and one more to be dispatched, and the waiter sleeps once more after
// reporting it. A tool that waits for nothing else steps the waiter as soon
// as its next step can move: the waiter says after each step how many bytes
// that takes (ReplyTrace::OnWaitingFor), and the port's thread wakes it when
// they are there. It ends the waiter as soon as the answer is reported. With
// nothing arriving it still looks every 5 ms, and it gives up after the
// window's 400 polls' worth of time (2 s), so a silent reader is "no answer"
// after the same wait as in the window. (The waiter still counts its steps:
// a line that streams noise uses them up sooner, one per byte dropped.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "common/cancel_token.h"

namespace veltrane::cli {

class PollPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `held` tells how many bytes the waiter's ring holds; callable from the
  // port's thread and the waiter's.
  explicit PollPacer(std::function<std::size_t()> held) : held_(std::move(held)) {}

  // A new request has gone out: the wait starts now.
  void Begin();
  // From the port's thread: a byte was pushed into the ring.
  void OnByte();
  // From the waiter, after each step: what its next step needs.
  void OnWaitingFor(std::size_t heldBytes);
  // From the waiter: the answer was reported.
  void OnAnswer();
  // No answer can come any more (the line failed, or the run is being
  // interrupted): the waiter ends at its next step, now and for every later
  // request.
  void Stop();

  // The waiter's sleep between steps. False ends the waiter.
  bool Sleep(CancelToken& token);

 private:
  bool Ready() const { return held_() >= needed_; }

  std::function<std::size_t()> held_;
  std::mutex mutex_;
  std::condition_variable cv_;
  Clock::time_point deadline_{};
  std::size_t needed_ = 0;
  bool answered_ = false;
  bool stopped_ = false;
};

}  // namespace veltrane::cli
