/*
 * Bounded reads and writes on a descriptor, with poll doing the waiting: ReadFor gathers up to a
 * byte count before a deadline, and WriteAll pushes every byte through a possibly non-blocking
 * descriptor. Both work each poll timeout out from a steady-clock deadline, so retries never
 * stretch the limit.
 */
#include "tests/support/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace veltrane::test {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  // Clamped at 0 once the deadline has passed, which ends both loops.
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

ReadResult ReadFor(int fd, std::size_t count, std::chrono::milliseconds limit,
                   const std::function<void()>& between) {
  constexpr int kSliceMs = 5;
  ReadResult result;
  const auto end = Clock::now() + limit;
  while (result.bytes.size() < count) {
    if (between) between();
    const int left = MillisecondsLeft(end);
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // With `between` set, a poll lasts at most 5 ms so `between` runs often; a timeout or an
    // interrupted poll goes back round to the deadline check.
    if (::poll(&p, 1, between ? std::min(left, kSliceMs) : left) <= 0) continue;
    uint8_t buffer[256];
    // Never asks for more than is still missing: with count 10 and 4 bytes held, at most 6 are
    // read.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - result.bytes.size()));
    if (n > 0) {
      result.bytes.insert(result.bytes.end(), buffer, buffer + n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      result.hungUp = true;  // end of file or EIO: the other end is gone
      break;
    }
  }
  return result;
}

bool WriteAll(int fd, const uint8_t* bytes, std::size_t count, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write or any error other than EAGAIN fails the whole call.
    if (n == 0 || errno != EAGAIN) return false;
    const int left = MillisecondsLeft(end);
    if (left <= 0) return false;
    // On EAGAIN it waits up to the time left for room in the descriptor, then tries the write
    // again.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, left);
  }
  return true;
}

}  // namespace veltrane::test
