// A thousand opens and closes of one port while bytes keep arriving: no
// descriptor or thread may leak and nothing may hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "process_counts.h"
#include "serial/serial_port.h"
#include "tests/support/pseudo_terminal.h"

namespace veltrane {
namespace {

class CountingOwner : public PortOwner {
 public:
  long OnPortMessage(uint32_t message, uintptr_t, intptr_t) override {
    if (message == WM_PORT_RXCHAR) ++bytes;
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes* PortMessageBoxes() override { return &boxes_; }

  std::atomic<uint64_t> bytes{0};
  struct Boxes : MessageBoxes {
    void Show(const std::string&, const std::string&, BoxIcon) override { ++shown; }
    std::atomic<int> shown{0};
  } boxes_;

 private:
  UiCall call_;  // inline: this test has no user-interface thread
};

TEST(PortCycles, ThousandOpenCloseCyclesWithTrafficLeakNothing) {
  test::PseudoTerminal pty;
  const int master = pty.master();
  const std::string path = pty.path();

  CountingOwner owner;
  auto resolver = [&](int n) { return n == 3 ? path : std::string(); };
  {
    // One cycle first: runtimes that start helper threads of their own on
    // first use (the thread sanitizer does) have done so before counting.
    CSerialPort warm_up(resolver);
    ASSERT_TRUE(warm_up.OpenPort(&owner, 3));
    warm_up.StartEventThread();
  }
  const int fds_before = OpenDescriptors();
  const int threads_before = Threads();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    const uint8_t chunk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    while (!stop) {
      // A full line drops the chunk, which is all the same to the test.
      [[maybe_unused]] const ssize_t written = ::write(master, chunk, sizeof chunk);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  std::mt19937 rng(1);
  auto port = std::make_unique<CSerialPort>(resolver);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    ASSERT_TRUE(port->OpenPort(&owner, 3)) << "cycle " << cycle << ": " << port->LastOpenError().system;
    port->StartEventThread();
    if (rng() % 2) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
    switch (rng() % 3) {
      case 0:
        port->RequestShutdown();  // the next OpenPort waits for the thread
        break;
      case 1:
        break;  // reopen while monitoring
      case 2:
        port = std::make_unique<CSerialPort>(resolver);  // destroy while monitoring
        break;
    }
  }
  port.reset();
  stop = true;
  sender.join();

  EXPECT_EQ(OpenDescriptors(), fds_before);
  EXPECT_EQ(Threads(), threads_before);
  EXPECT_GT(owner.bytes.load(), 0u);
  EXPECT_EQ(owner.boxes_.shown.load(), 0);
}

}  // namespace
}  // namespace veltrane
