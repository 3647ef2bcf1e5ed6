// A pseudo-terminal standing in for a serial line: the code under test opens
// the slave by its path, the test plays the device on the master. The test
// keeps a slave descriptor of its own, so the master never sees a hang-up
// while the port under test is closed, and so the test can look at the
// line's settings and input queue. The line is left as the kernel makes it:
// the port under test has to set it up itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/waiting.h"

namespace veltrane::test {

class PseudoTerminal {
 public:
  PseudoTerminal();  // aborts the test program when no pseudo-terminal can be had

  const std::string& path() const { return path_; }
  int master() const { return master_.Get(); }
  int slave() const { return slave_.Get(); }

  // Runs while Receive waits (a GUI test lets its toolkit run there).
  void SetWhileWaiting(std::function<void()> between) { between_ = std::move(between); }

  // The device sends bytes to the port.
  bool Send(const std::vector<uint8_t>& bytes);
  // What the port wrote: `count` bytes, or fewer when `limit` passed first.
  std::vector<uint8_t> Receive(std::size_t count, std::chrono::milliseconds limit = kPatience);

  // Bytes the port has received but not read yet.
  int PendingAtPort() const;

  // The adapter is pulled out.
  void CloseMaster() { master_.Reset(); }

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::string path_;
  std::function<void()> between_;
};

}  // namespace veltrane::test
