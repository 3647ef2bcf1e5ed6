// The window's open of a device server, without the window: the open runs
// on a worker, its outcome reaches the user-interface thread only through
// that thread's queue, and a window that goes first drops the outcome and
// leaves no connection behind. The servers are played on 127.0.0.1 and
// answer when the test says so.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "serial/net_port.h"
#include "serial/serial_port.h"
#include "tests/serial/serial_port_test_support.h"
#include "tests/support/com_port_server.h"
#include "tests/support/loopback_server.h"
#include "tests/support/ui_thread.h"
#include "tests/support/waiting.h"
#include "ui/port_opener.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using serial_test::RecordingOwner;
using test::Bytes;
using test::Eventually;
using test::FakeUiThread;
using test::LoopbackServer;

constexpr int kPortNumber = 20;

// A user-interface thread that runs nothing until the test drains it: it
// stands for a window busy with something else, or not yet back in its loop.
class PortOpenerTest : public ::testing::Test {
 protected:
  std::unique_ptr<CSerialPort> MakePort(const std::string& url, NetLimits limits) {
    return std::make_unique<CSerialPort>(
        serial_test::ResolverFor({{kPortNumber, url}}),
        CreateSwitchingPortDevice(CreatePortDevice(), CreateNetPortDevice(limits)));
  }
  PortOpener::Done Record() {
    return [this](bool opened) {
      ++doneCalls;
      doneOpened = opened;
      doneThread = std::this_thread::get_id();
    };
  }

  test::DeadlockWatchdog watchdog{60s};
  FakeUiThread ui;
  UiCall call{ui.Poster()};
  RecordingOwner owner{ui.Poster()};
  int doneCalls = 0;
  bool doneOpened = false;
  std::thread::id doneThread;
};

// The server holds the negotiation until the test lets it answer: Start has
// long returned by then, and the outcome waits for the user-interface thread.
TEST_F(PortOpenerTest, TheOpenRunsElsewhereAndItsOutcomeWaitsForTheUiThread) {
  LoopbackServer server;
  std::atomic<bool> answer{false};
  server.Play([&](int client, LoopbackServer& self) {
    while (!answer && !self.stopping()) std::this_thread::sleep_for(1ms);
    test::SendAll(client, test::ComPortWelcome());
    test::ReceiveUntil(client, [&](const Bytes&) { return self.stopping(); });
  });
  NetLimits patient;
  patient.open = test::kPatience;
  auto port = MakePort(server.Url("rfc2217"), patient);
  PortOpener opener(call);

  opener.Start(*port, &owner, kPortNumber, port->DevicePath(kPortNumber), Record());
  EXPECT_TRUE(opener.Pending());
  EXPECT_EQ(ui.Pending(), 0u);

  answer = true;
  ASSERT_TRUE(ui.WaitPending());
  EXPECT_EQ(doneCalls, 0);  // handed over, not run behind the thread's back
  EXPECT_TRUE(opener.Pending());
  ui.Drain();
  EXPECT_EQ(doneCalls, 1);
  EXPECT_TRUE(doneOpened);
  EXPECT_EQ(doneThread, std::this_thread::get_id());
  EXPECT_FALSE(opener.Pending());
  EXPECT_TRUE(port->IsOpen());
  EXPECT_TRUE(owner.Boxes().empty());
}

// A refused connection comes back the same way, with the port's own error.
TEST_F(PortOpenerTest, AFailedOpenIsHandedOverWithItsCause) {
  auto port = MakePort("tcp://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()), {});
  PortOpener opener(call);
  opener.Start(*port, &owner, kPortNumber, port->DevicePath(kPortNumber), Record());
  ui.PumpUntil([&] { return doneCalls == 1; });
  EXPECT_FALSE(doneOpened);
  EXPECT_EQ(port->LastOpenError(), (PortError{PortCause::kConnectionRefused, ECONNREFUSED}));
  EXPECT_FALSE(port->IsOpen());
}

// The window goes while the open is on its way (stuck in the negotiation)
// or already done and waiting for the user-interface thread: either way
// the outcome never arrives, no box is shown, and the server sees the
// connection close.
TEST_F(PortOpenerTest, AbandoningDropsTheOutcomeAndClosesTheConnection) {
  enum class Stage { kNegotiating, kOpenedAndQueued };
  for (const Stage stage : {Stage::kNegotiating, Stage::kOpenedAndQueued}) {
    SCOPED_TRACE(stage == Stage::kNegotiating ? "negotiating" : "opened and queued");
    doneCalls = 0;
    LoopbackServer server;
    std::atomic<bool> heard{false};
    bool closed = false;
    server.Play([&](int client, LoopbackServer&) {
      // Raw mode needs no answer; RFC 2217 gets none. Until the client
      // closes (or patience runs out, when it never does).
      test::ReceiveUntil(
          client,
          [&](const Bytes& got) {
            if (!got.empty()) heard = true;
            return false;
          },
          &closed);
    });
    NetLimits limits;
    // Only the open's own limit ends an abandoned negotiation.
    limits.open = 500ms;
    auto port = MakePort(server.Url(stage == Stage::kNegotiating ? "rfc2217" : "tcp"), limits);
    PortOpener opener(call);
    opener.Start(*port, &owner, kPortNumber, port->DevicePath(kPortNumber), Record());
    if (stage == Stage::kNegotiating)
      ASSERT_TRUE(Eventually([&] { return heard.load(); }));
    else
      ASSERT_TRUE(ui.WaitPending());

    opener.Abandon();
    EXPECT_FALSE(opener.Pending());
    ui.Drain();
    EXPECT_EQ(doneCalls, 0);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_FALSE(port->ThreadAlive());
    EXPECT_TRUE(owner.Boxes().empty());
    server.Join();
    EXPECT_TRUE(closed);
    // The port is fit only to be destroyed now; nothing opens it again.
    EXPECT_FALSE(port->OpenPort(&owner, kPortNumber));
    EXPECT_EQ(port->LastOpenError().cause, PortCause::kCancelled);
  }
}

}  // namespace
}  // namespace veltrane
