/*
 * Opens a pseudo-terminal pair and keeps both ends. The test sends and receives on the master
 * through WriteAll and ReadFor, and reads the slave's input queue.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/fd_io.h"

namespace veltrane::test {

PseudoTerminal::PseudoTerminal() {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // `name` receives the slave's path, which the code under test opens.
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    std::abort();
  }
  master_.Reset(master);
  slave_.Reset(slave);
  // The master is then made non-blocking, so WriteAll and ReadFor wait in poll rather than
  // blocking in write or read.
  path_ = name;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

bool PseudoTerminal::Send(const std::vector<uint8_t>& bytes) {
  return WriteAll(master_.Get(), bytes.data(), bytes.size());
}

std::vector<uint8_t> PseudoTerminal::Receive(std::size_t count, std::chrono::milliseconds limit) {
  return ReadFor(master_.Get(), count, limit, between_).bytes;
}

int PseudoTerminal::PendingAtPort() const {
  int pending = -1;
  ::ioctl(slave_.Get(), FIONREAD, &pending);
  // Stays -1 when the ioctl fails.
  return pending;
}

}  // namespace veltrane::test
