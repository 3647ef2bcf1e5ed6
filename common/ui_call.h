// The one way a worker thread talks to the user-interface thread: run a call
// there and wait until it has run. The wait gives up when the caller's
// CancelToken fires, so a user-interface thread that is itself waiting for the
// worker (closing the port, stopping the reply waiter) never deadlocks.
#pragma once

#include <functional>
#include <thread>

#include "common/cancel_token.h"

namespace veltrane {

// Queues a call to run later on the user-interface thread (wx: CallAfter).
using UiPoster = std::function<void(std::function<void()>)>;

class UiCall {
 public:
  // An empty poster runs every call inline on the calling thread; tests and
  // command-line tools that have no user-interface thread use that. The
  // thread that constructs the UiCall is the user-interface thread: a call
  // made on it runs inline, since posting to itself and waiting would hang.
  explicit UiCall(UiPoster post = {})
      : post_(std::move(post)), ui_thread_(std::this_thread::get_id()) {}

  // Runs fn on the user-interface thread and waits for it. Returns true when
  // fn ran to its end, false when cancel fired before fn started (fn then
  // never runs). A call that has started is always waited for, because it may
  // use the caller's stack.
  bool Run(const std::function<void()>& fn, CancelToken& cancel) const;

 private:
  UiPoster post_;
  std::thread::id ui_thread_;
};

}  // namespace veltrane
