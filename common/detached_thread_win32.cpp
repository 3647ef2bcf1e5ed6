// Windows: a native thread rather than a detached std::thread. The thread
// library of the cross-built toolchain, under Wine, was seen to stall
// detached threads that end while others start: a look-up's helper then
// never finished and the next look-ups waited out their whole limit.
#include <windows.h>

#include <memory>
#include <new>
#include <utility>

#include "common/detached_thread.h"
#include "common/unique_handle_win32.h"

namespace veltrane {

namespace {

DWORD WINAPI RunDetached(void* parameter) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  (*work)();
  return 0;
}

}  // namespace

int StartDetached(std::function<void()> work) {
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(work));
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  UniqueHandle thread;
  thread.Reset(CreateThread(nullptr, 0, RunDetached, owned.get(), 0, nullptr));
  if (!thread) return static_cast<int>(GetLastError());
  // The thread owns the work now; the handle is closed here, which leaves
  // the thread running.
  owned.release();
  return 0;
}

}  // namespace veltrane
