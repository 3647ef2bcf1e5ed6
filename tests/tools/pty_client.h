// The tool's end of a simulated line for tests: a plain termios client on the
// slave side of the simulator's pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrane {
namespace testing {

// Generous: long enough for any loaded machine, short enough that a missing
// reply fails the test instead of hanging it.
constexpr std::chrono::milliseconds kReplyTimeout{5000};

class PtyClient {
 public:
  explicit PtyClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios line{};
    tcgetattr(fd_, &line);
    cfmakeraw(&line);
    cfsetispeed(&line, B38400);
    cfsetospeed(&line, B38400);
    line.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd_, TCSANOW, &line);
  }
  ~PtyClient() {
    if (fd_ >= 0) close(fd_);
  }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Write(const uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(fd_, bytes + done, count - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  template <std::size_t N>
  bool Write(const std::array<uint8_t, N>& frame) {
    return Write(frame.data(), N);
  }

  // Reads until `count` bytes arrived, the line hung up or the timeout
  // passed; returns what arrived.
  std::vector<uint8_t> Read(std::size_t count,
                            std::chrono::milliseconds timeout = kReplyTimeout) {
    std::vector<uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    hungUp_ = false;
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buffer[64];
      const std::size_t want = std::min(sizeof buffer, count - bytes.size());
      const ssize_t n = ::read(fd_, buffer, want);
      if (n > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        hungUp_ = true;  // end of file or EIO: the other end is gone
        break;
      }
    }
    return bytes;
  }

  // True when the last Read ended because the line hung up.
  bool hungUp() const { return hungUp_; }

 private:
  int fd_ = -1;
  bool hungUp_ = false;
};

template <std::size_t N>
std::vector<uint8_t> ToBytes(const std::array<uint8_t, N>& frame) {
  return std::vector<uint8_t>(frame.begin(), frame.end());
}

}  // namespace testing
}  // namespace veltrane
