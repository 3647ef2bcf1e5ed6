// Finds, checks and reports the reader's reply in the receive ring. One step
// per poll: hunt for the header, wait for the whole frame and check it, then
// dispatch it to the report. A reply already held in full is reported on the
// third poll.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "common/cancel_token.h"
#include "common/log_sink.h"
#include "device/receive_ring.h"

namespace veltrane {

class ReplyWaiter {
 public:
  enum class State { kHuntHeader, kAwaitFrame, kDispatch };

  static constexpr int kMaxPolls = 400;
  static constexpr std::chrono::milliseconds kPollInterval{5};
  // Frames are checked in a working copy of this size; longer ones are
  // refused at the header, as are lengths that leave no room for a checksum.
  static constexpr std::size_t kWorkingCopySize = 60;
  static constexpr std::size_t kMinFrameLength = 2;

  ReplyWaiter(ReceiveRing& ring, LogSink& log) : ring_(ring), log_(log) {}

  // Performs one step of the current state. Returns true after a dispatch,
  // when the waiter must end after this poll.
  bool Step();

  // The whole waiter: shows "数据已经发送", then polls at most kMaxPolls
  // times. sleep(poll) is called after every step with the poll's index and
  // waits one interval; it returns false to end the waiter early. Returns 0.
  int Run(const std::function<bool(int poll)>& sleep);

  State state() const { return state_; }

 private:
  void HuntHeader();
  void AwaitFrame();
  void Dispatch();

  ReceiveRing& ring_;
  LogSink& log_;
  State state_ = State::kHuntHeader;
  std::size_t length_ = 0;
};

// The waiter on a thread of its own, one at a time: starting a new one stops
// the running one first (and waits for it), so two never consume the ring.
class ReplyWaiterThread {
 public:
  ReplyWaiterThread() = default;
  ~ReplyWaiterThread() { Stop(); }
  ReplyWaiterThread(const ReplyWaiterThread&) = delete;
  ReplyWaiterThread& operator=(const ReplyWaiterThread&) = delete;

  void Start(ReceiveRing& ring, LogSink& log);
  // Ends the running waiter, if any, and waits for its thread.
  void Stop();
  bool Running() const;

  // Fires when the waiter is being stopped; a log sink that hands the text to
  // another thread waits on it so that stopping never deadlocks.
  CancelToken& token() { return token_; }

 private:
  CancelToken token_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace veltrane
