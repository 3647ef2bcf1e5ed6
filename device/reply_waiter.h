// Finds, checks and reports the reader's reply in the receive ring. One step
// per poll: hunt for the header, wait for the whole frame and check it, then
// dispatch it to the report. A reply already held in full is reported on the
// third poll.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "common/cancel_token.h"
#include "common/log_sink.h"
#include "device/arrival_pace.h"
#include "device/frames.h"
#include "device/receive_ring.h"

namespace veltrane {

// What the log box shows from the start of a waiter until a reply is
// reported; a waiter that reports nothing leaves it standing.
inline constexpr char kDataSentText[] = u8"数据已经发送";

// What a transaction did, as values, for faces that show the line's traffic
// (the command-line tool's --trace): the request that left, each byte the
// waiter dropped and each frame it checked. The request is told on the
// thread that starts the transaction, the rest on the waiter's thread; the
// bytes are valid only during the call. Without an observer the waiter pays
// one null test per step.
class TransactionObserver {
 public:
  virtual ~TransactionObserver() = default;
  // The request frame, just before it goes to the port.
  virtual void OnRequest(const uint8_t* /*frame*/, std::size_t /*length*/) {}
  // A byte dropped while hunting for the header: not 0x4E, or a 0x4E whose
  // length byte is out of range.
  virtual void OnSkipped(uint8_t /*byte*/) {}
  // A complete frame checked: accepted, or refused with the reason. For an
  // accepted frame `answer` is what it says: settings or an acknowledgement,
  // or, for a well-formed frame that is no answer, kOtherCommand (another
  // command byte) or kNone (too short to hold a result); either ends the
  // wait without an answer. kNone for refused frames.
  virtual void OnFrame(FrameVerdict /*verdict*/, Reply::Kind /*answer*/, const uint8_t* /*frame*/,
                       std::size_t /*length*/) {}
};

class ReplyWaiter {
 public:
  enum class State { kHuntHeader, kAwaitFrame, kDispatch };

  static constexpr int kMaxPolls = 400;
  static constexpr std::chrono::milliseconds kPollInterval{5};
  // Frames are checked in a working copy of this size; longer ones are
  // refused at the header, as are lengths that leave no room for a checksum.
  static constexpr std::size_t kWorkingCopySize = kMaxReplyLength;
  static constexpr std::size_t kMinFrameLength = 2;
  // Held bytes the hunt needs to judge a header: header, length and two more.
  static constexpr std::size_t kHuntBytes = 4;

  ReplyWaiter(ReceiveRing& ring, LogSink& log, TransactionObserver* trace = nullptr)
      : ring_(ring), log_(log), trace_(trace) {}

  // The dispatched reply; Kind::kNone until a frame is dispatched.
  const Reply& reply() const { return reply_; }

  // Performs one step of the current state. Returns true after a dispatch,
  // when the waiter must end after this poll.
  bool Step();

  // The whole waiter: shows "数据已经发送", then polls at most kMaxPolls
  // times. sleep(poll) is called after every step with the poll's index and
  // waits one interval; it returns false to end the waiter early. Returns 0.
  int Run(const std::function<bool(int poll)>& sleep);
  // The same paced by arrival: each step runs as soon as the ring holds what
  // it needs, and the waiter ends right after a dispatch. Still at most
  // kMaxPolls steps, so a line streaming noise cannot keep it going.
  void RunByArrival(ArrivalPace& pace, CancelToken& token);

  State state() const { return state_; }
  // Held bytes the next step needs before it can move (0 for a dispatch).
  std::size_t BytesNeeded() const;

 private:
  void HuntHeader();
  void AwaitFrame();
  void Dispatch();

  ReceiveRing& ring_;
  LogSink& log_;
  TransactionObserver* trace_;
  State state_ = State::kHuntHeader;
  std::size_t length_ = 0;
  // The frame as checked; dispatch reads it from here, never from the ring.
  std::array<uint8_t, kWorkingCopySize> copy_{};
  Reply accepted_;  // parsed when accepted, so the observer can tell what it is
  Reply reply_;
};

// The waiter on a thread of its own, one at a time: starting a new one stops
// the running one first (and waits for it), so two never consume the ring.
class ReplyWaiterThread {
 public:
  // Waits one poll interval on the waiter's thread; false ends the waiter.
  // The default sleeps kPollInterval unless the token fires.
  using PollSleep = std::function<bool(int poll, CancelToken& token)>;
  // Runs on the waiter's thread as its last act, with what it dispatched.
  using Finished = std::function<void(const Reply& reply)>;

  ReplyWaiterThread() = default;
  ~ReplyWaiterThread() { Stop(); }
  ReplyWaiterThread(const ReplyWaiterThread&) = delete;
  ReplyWaiterThread& operator=(const ReplyWaiterThread&) = delete;

  void Start(ReceiveRing& ring, LogSink& log, TransactionObserver* trace = nullptr,
             PollSleep sleep = {}, Finished finished = {});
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
