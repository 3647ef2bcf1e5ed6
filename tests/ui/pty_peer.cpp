/*
 * Plays the reader on the far end of a pseudo-terminal. The constructor opens a pty pair, sets the
 * slave side raw and keeps only the master, and the port under test opens the slave by its path.
 * Read polls the master in short slices while pumping wx, so the dialog can keep writing. Write
 * pushes a reply in one call, and ReplyFrame builds such replies.
 */
#include "tests/ui/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "device/frames.h"
#include "tests/ui/gui_test_support.h"

namespace veltrane::test {

PtyPeer::PtyPeer() {
  int slave = -1;
  char name[256] = {};
  // Throws rather than leaving a peer with no device behind it.
  if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::close(slave);
  path_ = name;
}

PtyPeer::~PtyPeer() {
  if (master_ >= 0) ::close(master_);
}

std::vector<uint8_t> PtyPeer::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    Pump();
    pollfd p{master_, POLLIN, 0};
    // A 5 ms poll; a timeout or an error just loops back to the deadline check and pumps again.
    if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
    uint8_t buffer[64];
    // Asks only for what is still missing, so the result never exceeds `count`.
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

void PtyPeer::Write(const std::vector<uint8_t>& bytes) {
  if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to pty");
}

std::vector<uint8_t> ReplyFrame(const std::vector<uint8_t>& payload) {
  // The length covers six leading bytes, the payload, the checksum and the terminator; a 3-byte
  // payload gives 11.
  const std::size_t length = 6 + payload.size() + 2;
  std::vector<uint8_t> frame;
  frame.reserve(length);
  for (uint8_t b : {kReplyHeader, static_cast<uint8_t>(length), uint8_t{0xFA}, uint8_t{0x00},
                    uint8_t{0x01}, kCommandSettings})
    frame.push_back(b);
  for (uint8_t b : payload) frame.push_back(b);
  // The checksum covers every byte before it, header and payload alike.
  frame.push_back(FrameChecksum(frame.data(), frame.size()));
  frame.push_back(kFrameTerminator);
  return frame;
}

}  // namespace veltrane::test
