// The reply waiter paced by the bytes that arrive, for callers with no
// user-interface thread to keep responsive (the command-line tool, tools
// that drive many readers). The window's waiter looks at the ring every 5 ms,
// so an answer waits up to one interval to be seen and one more to be
// dispatched. Paced by arrival, the waiter takes its next step as soon as the
// ring holds the bytes that step needs, and ends as soon as the answer is
// reported. With nothing arriving it gives up after the window's 400 polls'
// worth of time (2 s), so a silent reader is "no answer" after the same wait.
//
// The producer calls Arrived() after every byte it pushes into the ring,
// with what the ring then holds, which wakes the waiter once it suffices;
// End() gives up the current wait at once (the line failed: nothing more can
// come).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "common/cancel_token.h"
#include "device/receive_ring.h"

namespace veltrane {

class ArrivalPace {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFn = std::function<Clock::time_point()>;

  // `now` replaces the clock that measures the 2 s (tests run it virtually);
  // empty: the steady clock.
  explicit ArrivalPace(ClockFn now = {});

  // A request is about to leave: its wait starts now.
  void Begin();
  // Producer side: a byte was pushed into the ring, which now holds `held`.
  void Arrived(std::size_t held);
  // Ends the current wait at once; the next Begin starts a new one.
  void End();
  // Producer side: how many more bytes the waiter needs before its next
  // step, the ring holding `held`; 0 while no waiter waits for bytes (none
  // runs, or it has been woken and has not yet said what it needs next).
  // The bytes cannot come faster than the line carries them, so a producer
  // may leave the line unread that long.
  std::size_t Awaited(std::size_t held);

  // Waiter side: waits until `ring` holds `needed` bytes. False when the
  // time is up, End() was called or the token fired: the waiter ends.
  bool Wait(const ReceiveRing& ring, std::size_t needed, CancelToken& token);

 private:
  // While waiting, the clock and the token are looked at this often.
  static constexpr std::chrono::milliseconds kTick{5};

  Clock::time_point CurrentTime() const { return now_ ? now_() : Clock::now(); }

  ClockFn now_;
  std::mutex mutex_;
  std::condition_variable cv_;
  Clock::time_point deadline_{};
  bool ended_ = false;
  // What the waiter in Wait needs the ring to hold, while one waits.
  bool waiting_ = false;
  std::size_t needed_ = 0;
};

}  // namespace veltrane
