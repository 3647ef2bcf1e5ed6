// The tool's end of a simulated line: a plain termios client (raw, 38400
// baud) on a pseudo-terminal's slave whose master someone else plays.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/waiting.h"

namespace veltrane::test {

class PtyClient {
 public:
  explicit PtyClient(const std::string& path);

  bool ok() const { return static_cast<bool>(fd_); }

  bool Write(const uint8_t* bytes, std::size_t count);
  template <std::size_t N>
  bool Write(const std::array<uint8_t, N>& frame) {
    return Write(frame.data(), N);
  }

  // Reads until `count` bytes arrived, the line hung up or `limit` passed;
  // returns what arrived.
  std::vector<uint8_t> Read(std::size_t count, std::chrono::milliseconds limit = kPatience);

  // True when the last Read ended because the line hung up.
  bool hung_up() const { return hung_up_; }

 private:
  UniqueFd fd_;
  bool hung_up_ = false;
};

template <std::size_t N>
std::vector<uint8_t> ToBytes(const std::array<uint8_t, N>& frame) {
  return std::vector<uint8_t>(frame.begin(), frame.end());
}

}  // namespace veltrane::test
