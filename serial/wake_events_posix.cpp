/*
 * Makes, and on later opens drains, the two non-blocking eventfds that a POSIX port's thread polls
 * for shutdown and for queued writes.
 */
#include "serial/wake_events_posix.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace veltrane {

int WakeEvents::Prepare() {
  // Signals left from an earlier run must not wake the new one.
  if (shutdown_ && write_) {
    Clear(shutdown_);
    Clear(write_);
    return 0;
  }
  UniqueFd shutdown(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!shutdown) return errno;
  UniqueFd write(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!write) return errno;
  // The members change only after both eventfds exist.
  shutdown_ = std::move(shutdown);
  write_ = std::move(write);
  return 0;
}

void WakeEvents::Signal(const UniqueFd& fd) {
  if (!fd) return;
  const uint64_t one = 1;
  // Fails only when the counter would overflow, and then it is set anyway.
  [[maybe_unused]] const ssize_t n = ::write(fd.Get(), &one, sizeof one);
}

void WakeEvents::Clear(const UniqueFd& fd) {
  if (!fd) return;
  uint64_t value = 0;
  // A single read returns the counter and zeroes it, so any number of Signals is cleared at once.
  [[maybe_unused]] const ssize_t n = ::read(fd.Get(), &value, sizeof value);
}

}  // namespace veltrane
