// Reading and writing a test's end of a line (a pseudo-terminal's master or
// slave) with a limit on every wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/waiting.h"

namespace veltrane::test {

struct ReadResult {
  std::vector<uint8_t> bytes;
  bool hungUp = false;  // the read ended because the other end went away
};

// Reads from fd until `count` bytes came, the other end hung up or `limit`
// passed. With `between` set, the waits are short slices and `between` runs
// before each (a GUI test lets its toolkit run there).
ReadResult ReadFor(int fd, std::size_t count, std::chrono::milliseconds limit,
                   const std::function<void()>& between = {});

// Writes all of `bytes`, waiting while a non-blocking descriptor is full;
// false when the write fails or does not finish within `limit`.
bool WriteAll(int fd, const uint8_t* bytes, std::size_t count,
              std::chrono::milliseconds limit = kPatience);

}  // namespace veltrane::test
