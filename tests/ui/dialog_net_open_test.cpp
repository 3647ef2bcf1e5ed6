// The window's port on a serial device server: the open runs while the
// window goes on, and ends with what a local port's open shows. The servers
// are played on 127.0.0.1 and answer when the test says so, so no verdict
// depends on how fast anything runs.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "serial/failure_text.h"
#include "serial/net_port.h"
#include "serial/open_failure_text.h"
#include "serial/telnet_codec.h"
#include "tests/support/com_port_server.h"
#include "tests/support/loopback_server.h"
#include "tests/ui/gui_test_support.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::DialogRig;
using test::LoopbackServer;
using test::MakePortItem;
using test::ScratchDir;

constexpr int kServerPort = 20;

std::string Caption(const CVeltraneDlg& d) { return ToUtf8(d.Controls().openClosePort->GetLabel()); }
bool PortControlsEnabled(const CVeltraneDlg& d) {
  return d.Controls().openClosePort->IsEnabled() && d.Controls().portList->IsEnabled();
}

NetLimits Patient() {
  NetLimits limits;
  limits.open = test::kPatience;
  return limits;
}

// A COM-PORT server that accepts at once but settles the line only when the
// test lets it, and keeps what it receives until the client closes.
class HeldServer {
 public:
  HeldServer() {
    server_.Play([this](int client, LoopbackServer&) {
      bool answered = false;
      const auto end = std::chrono::steady_clock::now() + test::kPatience;
      while (std::chrono::steady_clock::now() < end) {
        if (answer_ && !answered) answered = test::SendAll(client, test::ComPortWelcome());
        pollfd pfd{client, POLLIN, 0};
        if (::poll(&pfd, 1, 5) <= 0) continue;
        uint8_t buffer[256];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          closed_ = true;
          return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.insert(seen_.end(), buffer, buffer + n);
      }
    });
  }
  std::string Url() const { return server_.Url("rfc2217"); }
  void Answer() { answer_ = true; }
  Bytes Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // The client connected and began to negotiate.
  bool Heard() { return !Seen().empty(); }
  // True once the client has closed the connection (waits for it).
  bool SawClose() {
    server_.Join();
    return closed_;
  }

 private:
  std::atomic<bool> answer_{false};
  std::mutex mutex_;
  Bytes seen_;
  bool closed_ = false;
  LoopbackServer server_;  // last: its play stops before the rest goes
};

class NetworkOpen : public ::testing::Test {
 protected:
  // The dialog with COM20 on `url` chosen, COM21 a local port that is gone.
  void MakeDialog(const std::string& url, NetLimits limits) {
    rig.ports = {MakePortItem(kServerPort, url), MakePortItem(21, "/nonexistent/tty")};
    rig.resolve = [this](int n) {
      for (const PortItem& p : rig.ports)
        if (p.number == n) return p.device;
      return std::string();
    };
    rig.portDevice = [limits] { return CreateSwitchingPortDevice(CreatePortDevice(), CreateNetPortDevice(limits)); };
    dialog = rig.MakeDialog();
    SelectPort(0);
  }
  void SelectPort(int index) {
    dialog->Controls().portList->SetSelection(index);
    dialog->OnPortSelChange();
  }
  bool OpenEnds() {
    return test::PumpUntil([&] { return !dialog->PortOpening(); }, test::kPatience);
  }

  test::DeadlockWatchdog watchdog{90s};
  ScratchDir dir;
  DialogRig rig;
  std::unique_ptr<CVeltraneDlg> dialog;
};

TEST_F(NetworkOpen, TheWindowRunsWhileTheServerHoldsTheOpen) {
  HeldServer server;
  MakeDialog(server.Url(), Patient());
  dialog->OnOpenClosePort();

  // Back at once, while the server still holds the open: nothing changed
  // yet but the port controls, which start nothing meanwhile.
  EXPECT_TRUE(dialog->PortOpening());
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"打开串口");
  EXPECT_FALSE(dialog->Controls().openClosePort->IsEnabled());
  EXPECT_FALSE(dialog->Controls().portList->IsEnabled());
  // The window's events run and its other handlers answer; a click that
  // was already on its way starts no second open.
  test::Pump();
  dialog->OnReadDevice();
  dialog->OnOpenClosePort();
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"请打开串口");
  EXPECT_TRUE(dialog->PortOpening());

  server.Answer();
  ASSERT_TRUE(OpenEnds());
  EXPECT_TRUE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"关闭串口");
  EXPECT_TRUE(PortControlsEnabled(*dialog));
  EXPECT_EQ(rig.boxes.Shown().size(), 1u);

  // The port works: the read request reaches the server (its 0xFF doubled).
  dialog->OnReadDevice();
  const Bytes request = {0x21, 0x09, 0xFF, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
  EXPECT_TRUE(test::PumpUntil([&] {
    const Bytes seen = server.Seen();
    return std::search(seen.begin(), seen.end(), request.begin(), request.end()) != seen.end();
  }));
  // And the close button closes it.
  dialog->OnOpenClosePort();
  EXPECT_EQ(Caption(*dialog), u8"打开串口");
  EXPECT_TRUE(server.SawClose());
}

// Opens that fail end with the box a local port's failed open shows:
// "串口已被占用" and the cause on a second line; the button stays "打开串口".
TEST_F(NetworkOpen, FailedOpensSayOccupiedAndWhy) {
  struct Case {
    const char* what;
    int error;
    const char* cause;
  };
  for (const Case& c : {Case{"nobody listens", ECONNREFUSED, u8"设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。"},
                        Case{"nobody accepts", ETIMEDOUT, u8"设备服务器在 3 秒内没有接受连接。"}}) {
    SCOPED_TRACE(c.what);
    rig.boxes.Clear();
    LoopbackServer server(0);
    NetLimits limits;
    if (c.error == ETIMEDOUT) {
      server.FillBacklog();
      limits.open = 1s;
      MakeDialog(server.Url("tcp"), limits);
    } else {
      MakeDialog("tcp://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()), limits);
    }
    dialog->OnOpenClosePort();
    EXPECT_TRUE(dialog->PortOpening());
    ASSERT_TRUE(OpenEnds());
    ASSERT_EQ(rig.boxes.Shown().size(), 1u);
    EXPECT_EQ(rig.boxes.Shown()[0].text, std::string(u8"串口已被占用\n") + c.cause);
    EXPECT_EQ(rig.boxes.Shown()[0].caption, "");
    EXPECT_EQ(rig.boxes.Shown()[0].icon, BoxIcon::kNone);
    EXPECT_FALSE(dialog->PortOpen());
    EXPECT_EQ(Caption(*dialog), u8"打开串口");
    EXPECT_TRUE(PortControlsEnabled(*dialog));
    dialog.reset();
  }
}

// A server that will not set the line: the port's own failure box, and the
// port counts as open, as a local port whose settings failed does.
TEST_F(NetworkOpen, ALineTheServerWillNotSetIsReportedAndThePortCountsAsOpen) {
  LoopbackServer server;
  server.Play([](int client, LoopbackServer& self) {
    test::SendAll(client, test::ComPortRefusal());
    test::ReceiveUntil(client, [&](const Bytes&) { return self.stopping(); });
  });
  MakeDialog(server.Url("rfc2217"), Patient());
  dialog->OnOpenClosePort();
  ASSERT_TRUE(OpenEnds());
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  // No system call failed: the server's refusal is told in Chinese where a
  // system error has the system's text.
  EXPECT_EQ(rig.boxes.Shown()[0].text,
            "WARNING:  SetCommState() Failed with the following error: \n" +
                std::string(u8"设备服务器不支持串口设置（RFC 2217）") + "\nPort: " + std::to_string(kServerPort) + "\n");
  EXPECT_EQ(rig.boxes.Shown()[0].caption, kFailureCaption);
  EXPECT_EQ(rig.boxes.Shown()[0].icon, BoxIcon::kError);
  EXPECT_TRUE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"关闭串口");
  dialog.reset();
}

// Choosing another port while the open runs closes it once it has opened,
// as the change would have closed a port that opened at once; the caption
// is left "关闭串口".
TEST_F(NetworkOpen, ChoosingAnotherPortMeanwhileClosesItOnceOpen) {
  HeldServer server;
  MakeDialog(server.Url(), Patient());
  dialog->OnOpenClosePort();
  SelectPort(1);
  EXPECT_EQ(dialog->CurrentPortNumber(), 21);
  server.Answer();
  ASSERT_TRUE(OpenEnds());
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"关闭串口");
  EXPECT_TRUE(server.SawClose());
  EXPECT_TRUE(rig.boxes.Shown().empty());
}

// The window goes while the open runs: closed by its close box it hides at
// once and an outcome that comes later is dropped; destroyed, it drops the
// open. Either way nothing it would have shown turns up, nothing crashes,
// and the connection closes.
TEST_F(NetworkOpen, ClosingTheWindowMidOpenDropsTheOpenAndClosesTheConnection) {
  enum class Way { kDestroyed, kCloseBoxThenAnswer, kCloseBoxThenDestroyed };
  for (const Way way : {Way::kDestroyed, Way::kCloseBoxThenAnswer, Way::kCloseBoxThenDestroyed}) {
    SCOPED_TRACE(static_cast<int>(way));
    HeldServer server;
    NetLimits limits;
    // Only the open's own limit ends an abandoned negotiation.
    limits.open = 500ms;
    MakeDialog(server.Url(), way == Way::kCloseBoxThenAnswer ? Patient() : limits);
    dialog->OnOpenClosePort();
    ASSERT_TRUE(dialog->PortOpening());
    // Connected, the negotiation under way.
    ASSERT_TRUE(test::Eventually([&] { return server.Heard(); }));
    if (way != Way::kDestroyed) {
      dialog->Close();
      EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    }
    if (way == Way::kCloseBoxThenAnswer) {
      server.Answer();
      ASSERT_TRUE(OpenEnds());
      EXPECT_FALSE(dialog->PortOpen());
      // Closed while the dialog is still there.
      EXPECT_TRUE(server.SawClose());
    }
    dialog.reset();
    EXPECT_TRUE(server.SawClose());
    test::PumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(rig.boxes.Shown().empty());
  }
}

// What this process holds in memory now, in KiB (Linux's own count).
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A server that sends noise as fast as the connection takes it, and keeps
// what it receives.
class FloodingServer {
 public:
  explicit FloodingServer(test::Bytes pattern) {
    server_.Play([this, pattern](int client, LoopbackServer& self) {
      test::Bytes flood;
      while (flood.size() < 4096) flood.insert(flood.end(), pattern.begin(), pattern.end());
      while (!self.stopping()) {
        pollfd pfd{client, POLLIN | POLLOUT, 0};
        if (::poll(&pfd, 1, 5) <= 0) continue;
        if (pfd.revents & POLLIN) {
          uint8_t buffer[512];
          const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) return;
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.insert(seen_.end(), buffer, buffer + n);
        }
        if (pfd.revents & POLLOUT) ::send(client, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      }
    });
  }
  std::string Url(const char* scheme) const { return server_.Url(scheme); }
  bool Heard(const test::Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::search(seen_.begin(), seen_.end(), bytes.begin(), bytes.end()) != seen_.end();
  }

 private:
  std::mutex mutex_;
  test::Bytes seen_;
  LoopbackServer server_;  // last: its play stops before the rest goes
};

// A device server that floods: in RFC 2217 mode the open fails with the box
// every failed open shows; on a raw port the window goes on answering, its
// request still goes out, and Esc ends it. Memory stays where it was.
TEST_F(NetworkOpen, AFloodingServerNeitherHoldsTheWindowNorFillsItsMemory) {
  const long before = ResidentKiB();
  {
    FloodingServer server({0x55, 0xAA, telnet::kIac, telnet::kWill, telnet::kEcho});
    MakeDialog(server.Url("rfc2217"), NetLimits{});
    dialog->OnOpenClosePort();
    ASSERT_TRUE(OpenEnds());
    ASSERT_EQ(rig.boxes.Shown().size(), 1u);
    EXPECT_EQ(rig.boxes.Shown()[0].text, u8"串口已被占用\n设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。");
    EXPECT_EQ(rig.boxes.Shown()[0].caption, "");
    EXPECT_EQ(rig.boxes.Shown()[0].icon, BoxIcon::kNone);
    EXPECT_FALSE(dialog->PortOpen());
    EXPECT_EQ(Caption(*dialog), u8"打开串口");
    EXPECT_TRUE(PortControlsEnabled(*dialog));
    dialog.reset();
  }
  rig.boxes.Clear();
  {
    FloodingServer server({0x55, 0x4E, 0xAA});
    MakeDialog(server.Url("tcp"), NetLimits{});
    dialog->OnOpenClosePort();
    ASSERT_TRUE(OpenEnds());
    ASSERT_TRUE(dialog->PortOpen());
    dialog->OnReadDevice();
    const Bytes request = {0x21, 0x09, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
    EXPECT_TRUE(test::PumpUntil([&] { return server.Heard(request); }));
    // The window's handlers still run: a second read while the first waits.
    dialog->OnReadDevice();
    test::Pump();
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    dialog->ProcessWindowEvent(escape);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    dialog.reset();
    EXPECT_TRUE(rig.boxes.Shown().empty());
  }
  // A generous bound: a flood kept would be gigabytes.
  EXPECT_LT(ResidentKiB() - before, 256 * 1024);
}

}  // namespace
}  // namespace veltrane
