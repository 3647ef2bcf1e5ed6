#include "common/ui_call.h"

#include <atomic>
#include <memory>

namespace veltrane {

namespace {
enum Phase : int { kPending, kRunning, kDone, kAbandoned };
}

bool UiCall::Run(const std::function<void()>& fn, CancelToken& cancel) const {
  if (!post_ || std::this_thread::get_id() == ui_thread_) {
    if (cancel.Cancelled()) return false;
    fn();
    return true;
  }
  if (cancel.Cancelled()) return false;

  // The posted closure may outlive this frame (when abandoned), so everything
  // it touches after the phase check lives in shared state; fn itself is only
  // touched while this frame still waits.
  struct Shared {
    std::atomic<int> phase{kPending};
  };
  auto shared = std::make_shared<Shared>();
  const std::function<void()>* target = &fn;
  CancelToken* token = &cancel;

  post_([shared, target, token] {
    int expected = kPending;
    if (!shared->phase.compare_exchange_strong(expected, kRunning)) return;
    (*target)();
    // Last touch of the caller's token: the caller cannot leave before the
    // token's lock is released.
    token->Publish([&] { shared->phase.store(kDone); });
  });

  cancel.Wait([&] { return shared->phase.load() == kDone; });
  int expected = kPending;
  if (shared->phase.compare_exchange_strong(expected, kAbandoned)) return false;
  // Started before the cancel: it must finish before this frame goes away.
  cancel.WaitRegardless([&] { return shared->phase.load() == kDone; });
  return true;
}

}  // namespace veltrane
