/*
 * Opens a pseudo-terminal slave as a raw 38400-baud line, without making it the controlling
 * terminal. Reads and writes go through the bounded helpers in fd_io.
 */
#include "tests/support/pty_client.h"

#include <fcntl.h>
#include <termios.h>

#include "tests/support/fd_io.h"

namespace veltrane::test {

PtyClient::PtyClient(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (!fd_) return;
  termios line{};
  ::tcgetattr(fd_.Get(), &line);
  ::cfmakeraw(&line);
  ::cfsetispeed(&line, B38400);
  ::cfsetospeed(&line, B38400);
  // CLOCAL ignores modem-control lines and CREAD enables the receiver.
  line.c_cflag |= CLOCAL | CREAD;
  ::tcsetattr(fd_.Get(), TCSANOW, &line);
}

bool PtyClient::Write(const uint8_t* bytes, std::size_t count) {
  return WriteAll(fd_.Get(), bytes, count);
}

std::vector<uint8_t> PtyClient::Read(std::size_t count, std::chrono::milliseconds limit) {
  ReadResult result = ReadFor(fd_.Get(), count, limit);
  // Overwritten on every Read, so it describes only the latest one.
  hung_up_ = result.hungUp;
  return std::move(result.bytes);
}

}  // namespace veltrane::test
