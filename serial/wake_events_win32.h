// The two events a Windows port's thread waits on beside its device or
// socket: the shutdown request and a queued write, each a manual-reset
// event.
#pragma once

#include <windows.h>

#include "common/unique_handle_win32.h"

namespace veltrane {

class WakeEvents {
 public:
  // Makes both events on the first open and resets them on every later
  // one; 0, or the system's error code of the failure.
  int Prepare();
  bool Ready() const { return static_cast<bool>(shutdown_); }
  void SignalShutdown() const { Signal(shutdown_); }
  void SignalWrite() const { Signal(write_); }
  void ResetWrite() const { Clear(write_); }
  // Whether shutdown has been asked for; does not wait.
  bool ShutdownSignalled() const;
  // For WaitForMultipleObjects; null before Prepare.
  HANDLE ShutdownEvent() const { return shutdown_.Get(); }
  HANDLE WriteEvent() const { return write_.Get(); }

 private:
  static void Signal(const UniqueHandle& event);
  static void Clear(const UniqueHandle& event);

  UniqueHandle shutdown_;
  UniqueHandle write_;
};

}  // namespace veltrane
