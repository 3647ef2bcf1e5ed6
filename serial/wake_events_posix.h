// The two events a POSIX port's thread waits on beside its device or
// socket: the shutdown request and a queued write, each an eventfd.
#pragma once

#include "common/unique_fd.h"

namespace veltrane {

class WakeEvents {
 public:
  // Makes both events on the first open and empties them on every later
  // one; 0, or the errno of the failure.
  int Prepare();
  bool Ready() const { return static_cast<bool>(shutdown_); }
  void SignalShutdown() const { Signal(shutdown_); }
  void SignalWrite() const { Signal(write_); }
  void ResetWrite() const { Clear(write_); }
  // For poll; -1 (ignored by poll) before Prepare.
  int ShutdownFd() const { return shutdown_ ? shutdown_.Get() : -1; }
  int WriteFd() const { return write_ ? write_.Get() : -1; }

 private:
  static void Signal(const UniqueFd& fd);
  static void Clear(const UniqueFd& fd);

  UniqueFd shutdown_;
  UniqueFd write_;
};

}  // namespace veltrane
