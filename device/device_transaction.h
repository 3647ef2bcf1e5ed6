// One request to the reader and its answer, run the same way by the window,
// the command-line tool, the benchmark and the stress test.
//
// Start (StartRead / StartWrite / Start), on the thread that owns the
// transaction, in this order:
//   1. a waiter still running from the previous request is stopped, so two
//      never consume the ring;
//   2. the request frame goes to the sink (the port's QueueWrite);
//   3. the ring is emptied and a new waiter thread starts polling it.
// That order is right when the bytes are pushed by the thread that starts
// the transaction (the window's: its bytes come in through its own event
// loop, so none can arrive between 2 and 3). When they are pushed from
// another thread (the port's event thread, RingProducer::kOtherThread), a
// starting thread preempted between 2 and 3 would empty away the head of the
// answer; there steps 2 and 3 swap, so the ring is emptied before the
// request leaves. Bytes of an earlier answer still arriving after that lie
// in front of the new answer and the waiter skips them.
// The caller does whatever belongs around that: the window pauses 100 ms
// before it and saves config.ini after it; a command-line tool does neither.
//
// Received bytes go into ring() with Push, from one thread at a time (the
// ring's only producer): the window's thread, or the port's event thread
// when the port's owner delivers inline (a UiCall with no poster).
//
// The waiter writes "数据已经发送" and then the report (if a frame is
// accepted) to the log sink, and ends by itself after at most 400 polls of
// 5 ms. Paced by polls it runs on a thread of its own from Start on; paced
// by arrival (WaiterPacing::kByArrival) it runs inside Wait(), on the
// caller's thread, and the bytes that come before then wait in the ring. Its outcome is kept as a TransactionResult: Wait() blocks until the
// waiter has ended and returns it. Wait() must not run on the thread that
// carries out the log sink's texts (the waiter may be waiting for it).
//
// Without a user-interface thread, e.g. in a command-line tool:
//
//   DeviceTransaction t([&](const uint8_t* f, std::size_t n) { port.QueueWrite(f, n); },
//                       nullptr, RingProducer::kOtherThread);
//   // in the port owner's OnPortMessage, on the port's event thread:
//   //   if (message == WM_PORT_RXCHAR) t.ring().Push(static_cast<uint8_t>(wParam));
//   t.StartRead();
//   const TransactionResult r = t.Wait();
//   if (r.kind == Reply::Kind::kSettings) ... r.record ...;
//
// SetObserver() reports what happened as values: the request sent, what the
// waiter made of each byte and frame (see TransactionObserver); unset, it
// costs one null test per poll. The result comes from Wait(): its kind says
// what the answer was, the log text is only for the window.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/cancel_token.h"
#include "common/log_sink.h"
#include "device/arrival_pace.h"
#include "device/device_settings.h"
#include "device/frames.h"
#include "device/receive_ring.h"
#include "device/reply_waiter.h"

namespace veltrane {

struct TransactionResult {
  // kNone: no frame accepted within the waiter's polls (or the waiter was
  // stopped); kOtherCommand: a valid frame of another command, which the
  // log box shows as no answer; else the reader's answer.
  Reply::Kind kind = Reply::Kind::kNone;
  DeviceSettings record;  // kSettings only
  // The log box's last text: "数据已经发送" when nothing was reported.
  std::string text;
};

// Which thread pushes received bytes into the ring (see Start above).
enum class RingProducer {
  kStartingThread,  // the thread that calls Start (the window's)
  kOtherThread,     // any other, e.g. the port's event thread
};

// How the waiter looks for the answer: every 5 ms as the window does, or as
// soon as the bytes it needs have arrived (see ArrivalPace).
enum class WaiterPacing { kPolls, kByArrival };

class DeviceTransaction {
 public:
  // Takes a request frame to the reader; the bytes are valid only during the call.
  using RequestSink = std::function<void(const uint8_t* frame, std::size_t length)>;

  explicit DeviceTransaction(RequestSink send, LogSink* log = nullptr,
                             RingProducer producer = RingProducer::kStartingThread);
  // Stops a running waiter.
  ~DeviceTransaction();
  DeviceTransaction(const DeviceTransaction&) = delete;
  DeviceTransaction& operator=(const DeviceTransaction&) = delete;

  // Set these while no waiter runs. The log sink may hand texts to another
  // thread; it must then give up when token() fires.
  void SetLog(LogSink* log) { log_ = log; }
  void SetObserver(TransactionObserver* observer) { trace_ = observer; }
  // Replaces the waiter's 5 ms sleep between polls (tests run it on a
  // virtual clock). Empty: the real interval.
  void SetPollSleep(ReplyWaiterThread::PollSleep sleep) { sleep_ = std::move(sleep); }

  // Set while no waiter runs. Paced by arrival, received bytes must go in
  // through Push, which wakes the waiter.
  void SetPacing(WaiterPacing pacing) { pacing_ = pacing; }
  // The clock of the pace by arrival (tests run it virtually).
  void SetArrivalClock(ArrivalPace::ClockFn now) { pace_ = std::make_unique<ArrivalPace>(std::move(now)); }

  ReceiveRing& ring() { return ring_; }
  // The ring's producer: pushes a received byte and wakes a waiter paced by
  // arrival. False when the ring was full and the byte dropped.
  bool Push(uint8_t byte);
  // The ring's producer: bytes the waiter paced by arrival still needs
  // before its next step (see ArrivalPace::Awaited); 0 when none waits.
  std::size_t BytesAwaited() { return pace_->Awaited(ring_.Held()); }
  // Ends the running waiter's wait at once, from any thread: the line
  // failed, nothing more will arrive. Only a waiter paced by arrival; the
  // window's waiter keeps its polls.
  void EndWait() { pace_->End(); }

  void StartRead();
  void StartWrite(const DeviceSettings& record);
  // Any request frame.
  void Start(const uint8_t* frame, std::size_t length);

  // Waits until the waiter of the last Start has ended; returns its outcome
  // (a default result when nothing was ever started).
  TransactionResult Wait();
  // Whether a waiter runs on its own thread (paced by polls).
  bool Running() const { return waiter_.Running(); }
  // Ends the running waiter, if any, and waits for it. A waiter paced by
  // arrival runs inside Wait() on the caller's thread: Stop ends it at its
  // next step (as EndWait does) but cannot wait for it, so it must not race
  // the destruction of the transaction.
  void Stop();
  // Fires when the waiter is being stopped (see SetLog).
  CancelToken& token() { return waiter_.token(); }

 private:
  // Remembers the last text and passes it on to the log sink.
  class TextKeeper : public LogSink {
   public:
    explicit TextKeeper(LogSink*& log) : log_(log) {}
    void SetText(const std::string& text) override;
    std::string Last() const;

   private:
    LogSink*& log_;
    mutable std::mutex mutex_;
    std::string last_;
  };

  void Finish(const Reply& reply);

  RequestSink send_;
  LogSink* log_;
  RingProducer producer_;
  WaiterPacing pacing_ = WaiterPacing::kPolls;
  std::unique_ptr<ArrivalPace> pace_ = std::make_unique<ArrivalPace>();
  TransactionObserver* trace_ = nullptr;
  ReplyWaiterThread::PollSleep sleep_;
  ReceiveRing ring_;
  TextKeeper keeper_{log_};

  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = true;
  TransactionResult result_;
  // Paced by arrival: Start leaves the waiter to the next Wait, which runs it
  // on its own thread; Stop fires the token.
  bool waiter_pending_ = false;
  CancelToken inline_token_;

  // Last: the waiter thread uses everything above and ends first.
  ReplyWaiterThread waiter_;
};

}  // namespace veltrane
