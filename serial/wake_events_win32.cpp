/*
 * Makes, sets and resets the two manual-reset events that a Windows port's thread waits on for
 * shutdown and for queued writes.
 */
#include "serial/wake_events_win32.h"

namespace veltrane {

int WakeEvents::Prepare() {
  // Resetting both keeps an earlier run's signal from ending this one.
  if (shutdown_ && write_) {
    Clear(shutdown_);
    Clear(write_);
    return 0;
  }
  // Both or neither: a port is never left with one of the two.
  UniqueHandle shutdown;
  shutdown.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!shutdown) return static_cast<int>(GetLastError());
  UniqueHandle write;
  write.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!write) return static_cast<int>(GetLastError());
  shutdown_.Reset(shutdown.Release());
  write_.Reset(write.Release());
  return 0;
}

bool WakeEvents::ShutdownSignalled() const {
  // A zero timeout only checks the event; a manual-reset event stays set, so checking does not
  // clear it.
  return shutdown_ && WaitForSingleObject(shutdown_.Get(), 0) == WAIT_OBJECT_0;
}

void WakeEvents::Signal(const UniqueHandle& event) {
  if (event) SetEvent(event.Get());
}

void WakeEvents::Clear(const UniqueHandle& event) {
  if (event) ResetEvent(event.Get());
}

}  // namespace veltrane
