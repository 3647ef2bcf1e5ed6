#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "serial/failure_text.h"
#include "serial/serial_port.h"
#include "serial_port_test_support.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/ui_thread.h"
#include "tests/support/waiting.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using serial_test::RecordingOwner;
using serial_test::ResolverFor;
using test::DeadlockWatchdog;
using test::Eventually;
using test::FakeUiThread;
using test::PseudoTerminal;
using test::RunWithin;
using test::UiLoopThread;

// Starts the event thread and returns once it listens. A written block comes
// out only after the thread's start-up purge, so bytes sent from then on are
// not purged away.
void StartListening(CSerialPort& port, PseudoTerminal& pty) {
  port.StartEventThread();
  const uint8_t probe = 0x5A;
  port.QueueWrite(&probe, 1);
  ASSERT_EQ(pty.Receive(1), std::vector<uint8_t>{probe});
}

// The port opened as COM7 on a pseudo-terminal, its owner's notifications
// and boxes run by a user-interface thread of their own. A deadlock anywhere
// in the test, its teardown included, ends the run.
class SerialPortThread : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(port_.OpenPort(&owner_, 7)); }

  DeadlockWatchdog watchdog_{60s};
  UiLoopThread ui_;
  PseudoTerminal pty_;
  RecordingOwner owner_{ui_.Poster()};
  CSerialPort port_{ResolverFor({{7, pty_.path()}})};
};

TEST_F(SerialPortThread, BurstArrivesByteByByteInOrderOnTheOwnersThread) {
  StartListening(port_, pty_);

  // Every value twice: no byte may be special to the line (XON, XOFF, CR,
  // interrupt, erase).
  std::vector<uint8_t> bytes;
  for (int round = 0; round < 2; ++round)
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  pty_.Send(bytes);

  ASSERT_TRUE(owner_.WaitForMessages(bytes.size()));
  const auto seen = owner_.Messages();
  ASSERT_EQ(seen.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(seen[i].message, WM_PORT_RXCHAR) << i;
    EXPECT_EQ(seen[i].wParam, bytes[i]) << i;
    EXPECT_EQ(seen[i].lParam, 7) << i;
    EXPECT_EQ(seen[i].thread, ui_.id()) << i;
  }
  EXPECT_TRUE(owner_.Boxes().empty());
}

TEST_F(SerialPortThread, WriteDiscardsUndrainedInputThenSendsTheBlock) {
  // No event thread yet, so these stay in the input queue.
  pty_.Send({0x4E, 0x19, 0xFA});
  ASSERT_TRUE(Eventually([&] { return pty_.PendingAtPort() == 3; }));

  const std::vector<uint8_t> request = {0x4E, 0x09, 0xFA, 0x11, 0x13, 0x01, 0x27, 0x00, 0x0D};
  port_.QueueWrite(request.data(), request.size());
  port_.WriteBlock();
  EXPECT_EQ(pty_.PendingAtPort(), 0);
  EXPECT_EQ(pty_.Receive(request.size()), request);
  EXPECT_TRUE(owner_.Messages().empty());
  EXPECT_TRUE(owner_.Boxes().empty());
}

TEST_F(SerialPortThread, QueuedBlocksLeaveWholeAndAtMostTheBufferSize) {
  StartListening(port_, pty_);

  std::vector<uint8_t> big(600);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  port_.QueueWrite(big.data(), big.size());
  EXPECT_EQ(pty_.Receive(CSerialPort::kWriteBufferSize),
            std::vector<uint8_t>(big.begin(), big.begin() + CSerialPort::kWriteBufferSize));

  const std::vector<uint8_t> next = {0xE1, 0xE2, 0xE3};
  port_.QueueWrite(next.data(), next.size());
  EXPECT_EQ(pty_.Receive(next.size()), next);
}

TEST(SerialPortShutdown, ShutdownReturnsAtOnceAndTheThreadEndsWith100) {
  RunWithin(60s, [] {
    FakeUiThread ui;  // this thread is the owner's, and it is busy until told
    PseudoTerminal pty;
    RecordingOwner owner(ui.Poster());
    const PortResolver resolver = ResolverFor({{7, pty.path()}});
    CSerialPort port(resolver);
    ASSERT_TRUE(port.OpenPort(&owner, 7));
    StartListening(port, pty);
    EXPECT_TRUE(port.ThreadAlive());

    pty.Send({0x4E});
    ASSERT_TRUE(ui.WaitPending());  // the byte waits for the owner's thread
    port.RequestShutdown();         // which must not wait in turn

    ASSERT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
    EXPECT_EQ(port.EventThreadExitCode(), CSerialPort::kEventThreadExitCode);
    EXPECT_FALSE(port.IsOpen());

    port.RequestShutdown();
    EXPECT_FALSE(port.ThreadAlive());
    EXPECT_EQ(port.EventThreadExitCode(), 100);

    ui.Drain();  // the abandoned notification does nothing
    EXPECT_TRUE(owner.Messages().empty());
    EXPECT_TRUE(owner.Boxes().empty());
    CSerialPort other(resolver);
    EXPECT_TRUE(other.OpenPort(&owner, 7));
  });
}

TEST_F(SerialPortThread, ShutdownEndsAWriteTheLineHoldsUp) {
  StartListening(port_, pty_);

  ASSERT_EQ(tcflow(pty_.slave(), TCOOFF), 0);
  const std::vector<uint8_t> block(100, 0xA1);
  port_.QueueWrite(block.data(), block.size());
  ASSERT_TRUE(Eventually([&] { return port_.WritesStarted() == 2; }));
  port_.RequestShutdown();
  // The write's own timeout is 101 s.
  EXPECT_TRUE(Eventually([&] { return !port_.ThreadAlive(); }));
  EXPECT_EQ(port_.EventThreadExitCode(), 100);
  tcflow(pty_.slave(), TCOON);
}

TEST_F(SerialPortThread, QueueWriteWaitsForTheBlockBeingWritten) {
  StartListening(port_, pty_);

  // Output stopped: the first block's write stays in progress.
  ASSERT_EQ(tcflow(pty_.slave(), TCOOFF), 0);
  const std::vector<uint8_t> first(100, 0xA1);
  const std::vector<uint8_t> second(100, 0xB2);
  port_.QueueWrite(first.data(), first.size());
  ASSERT_TRUE(Eventually([&] { return port_.WritesStarted() == 2; }));

  std::atomic<bool> queued{false};
  std::thread writer([&] {
    port_.QueueWrite(second.data(), second.size());
    queued = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(queued.load()) << "the block under write was replaced";
  // Output resumes before any assertion can leave the test, or the writer
  // would never finish.
  const int resumed = tcflow(pty_.slave(), TCOON);
  writer.join();
  ASSERT_EQ(resumed, 0);

  // The second block's purge may cut off the tail of the first one still
  // in the pty, but nothing of the second may have gone out in its place.
  const auto got = pty_.Receive(first.size() + second.size(), 1s);
  ASSERT_GE(got.size(), second.size());
  const std::size_t split = got.size() - second.size();
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + split),
            std::vector<uint8_t>(split, 0xA1));
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + split, got.end()), second);
}

TEST(SerialPortShutdown, ReopeningWhileMonitoringStopsTheOldThreadFirst) {
  RunWithin(60s, [] {
    UiLoopThread ui;
    PseudoTerminal a;
    PseudoTerminal b;
    RecordingOwner owner(ui.Poster());
    const PortResolver resolver = ResolverFor({{7, a.path()}, {8, b.path()}});
    CSerialPort port(resolver);
    ASSERT_TRUE(port.OpenPort(&owner, 7));
    StartListening(port, a);
    a.Send({0x01});
    ASSERT_TRUE(owner.WaitForMessages(1));

    ASSERT_TRUE(port.OpenPort(&owner, 8));
    EXPECT_FALSE(port.ThreadAlive());
    EXPECT_EQ(port.EventThreadExitCode(), 100);
    CSerialPort other(resolver);
    EXPECT_TRUE(other.OpenPort(&owner, 7));  // the first device was let go

    StartListening(port, b);
    b.Send({0x02});
    ASSERT_TRUE(owner.WaitForMessages(2));
    const auto seen = owner.Messages();
    EXPECT_EQ(seen[1].wParam, 0x02u);
    EXPECT_EQ(seen[1].lParam, 8);
  });
}

TEST(SerialPortShutdown, PortsThatNeverRanEndAtOnce) {
  RunWithin(20s, [] {
    {
      CSerialPort never;
      const uint8_t byte = 1;
      never.QueueWrite(&byte, 1);
      never.RequestShutdown();
      never.StartEventThread();
      EXPECT_FALSE(never.ThreadAlive());
      EXPECT_EQ(never.EventThreadExitCode(), -1);
    }
    RecordingOwner owner;
    CSerialPort failed(ResolverFor({}));
    EXPECT_FALSE(failed.OpenPort(&owner, 3));
  });
}

// The owner's thread closes the port while the event thread waits for that
// very thread to take a notification or a box.
TEST(SerialPortShutdown, ClosingWhileTheOwnerIsAwaitedNeverDeadlocks) {
  enum class Close { kDestroy, kReopen, kShutdownThenReopen, kDestroyDuringBox };
  RunWithin(240s, [] {
    for (int round = 0; round < 25; ++round) {
      for (const Close close :
           {Close::kDestroy, Close::kReopen, Close::kShutdownThenReopen, Close::kDestroyDuringBox}) {
        FakeUiThread ui;
        PseudoTerminal pty;
        RecordingOwner owner(ui.Poster());
        auto port = std::make_unique<CSerialPort>(ResolverFor({{7, pty.path()}}));
        ASSERT_TRUE(port->OpenPort(&owner, 7));
        StartListening(*port, pty);
        if (close == Close::kDestroyDuringBox) pty.CloseMaster();  // unplug: a box
        else pty.Send({0x01, 0x02, 0x03});
        ASSERT_TRUE(ui.WaitPending());

        switch (close) {
          case Close::kDestroy:
          case Close::kDestroyDuringBox:
            port.reset();
            break;
          case Close::kShutdownThenReopen:
            port->RequestShutdown();
            [[fallthrough]];
          case Close::kReopen:
            ASSERT_TRUE(port->OpenPort(&owner, 7));
            EXPECT_FALSE(port->ThreadAlive());
            break;
        }
        ui.Drain();
        EXPECT_TRUE(owner.Messages().empty());
        EXPECT_TRUE(owner.Boxes().empty());
      }
    }
  });
}

TEST_F(SerialPortThread, UnpluggedDeviceIsReportedOnceAndNoLongerWatched) {
  StartListening(port_, pty_);
  pty_.Send({0x4E});
  ASSERT_TRUE(owner_.WaitForMessages(1));

  pty_.CloseMaster();
  ASSERT_TRUE(owner_.WaitForBoxes(1));
  const uint64_t wake_ups = port_.WakeUps();
  std::this_thread::sleep_for(200ms);
  // Still watching the dead device, the thread would wake ~100,000 times.
  EXPECT_LE(port_.WakeUps() - wake_ups, 2u);

  const uint8_t request = 0x55;
  port_.QueueWrite(&request, 1);
  ASSERT_TRUE(owner_.WaitForBoxes(2));
  std::this_thread::sleep_for(100ms);

  const auto boxes = owner_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, FormatFailureText("ReadFile()", SystemErrorText(EIO), 7));
  EXPECT_EQ(boxes[1].text, FormatFailureText("WriteFile()", SystemErrorText(EIO), 7));
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.icon, BoxIcon::kError);
    EXPECT_EQ(box.thread, ui_.id());
  }
  // The failed reads delivered no invented byte.
  EXPECT_EQ(owner_.Messages().size(), 1u);

  port_.RequestShutdown();
  ASSERT_TRUE(Eventually([&] { return !port_.ThreadAlive(); }));
  EXPECT_EQ(port_.EventThreadExitCode(), 100);
}

}  // namespace
}  // namespace veltrane
