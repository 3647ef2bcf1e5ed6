// The serial port over a network connection, against servers on 127.0.0.1
// that behave and ones that do not: a raw server, a COM-PORT server that
// puts telnet commands between data bytes, one that closes mid-reply, one
// that never answers the negotiation, one that never accepts, a flood.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "serial/failure_text.h"
#include "serial/net_link.h"
#include "serial/net_port.h"
#include "serial/open_failure_text.h"
#include "serial/serial_port.h"
#include "serial/telnet_codec.h"
#include "serial_port_test_support.h"
#include "tests/support/com_port_server.h"
#include "tests/support/ui_thread.h"
#include "tests/support/waiting.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using serial_test::RecordingOwner;
using test::Bytes;
using test::ComPortWelcome;
using test::LoopbackServer;
using test::ReceiveUntil;
using test::SendAll;
using test::DeadlockWatchdog;
using test::Eventually;
using test::UiLoopThread;

constexpr int kPortNumber = 20;

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class NetPort : public ::testing::Test {
 protected:
  CSerialPort& PortFor(const std::string& url, NetLimits limits = {}) {
    port_ = std::make_unique<CSerialPort>(
        serial_test::ResolverFor({{kPortNumber, url}}),
        CreateSwitchingPortDevice(CreatePortDevice(), CreateNetPortDevice(limits)));
    return *port_;
  }
  void Write(const Bytes& block) { port_->QueueWrite(block.data(), block.size()); }
  Bytes Received() const {
    Bytes out;
    for (const auto& m : owner_.Messages()) {
      EXPECT_EQ(m.message, WM_PORT_RXCHAR);
      EXPECT_EQ(m.lParam, kPortNumber);
      out.push_back(static_cast<uint8_t>(m.wParam));
    }
    return out;
  }

  DeadlockWatchdog watchdog_{60s};
  UiLoopThread ui_;
  RecordingOwner owner_{ui_.Poster()};
  // Declared last: stopped before the server and the owner go.
  std::unique_ptr<CSerialPort> port_;
};

const Bytes kReadRequest = {0x21, 0x09, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};

TEST_F(NetPort, RawCarriesEveryByteBothWaysOneNotificationEach) {
  LoopbackServer server;
  Bytes seen;
  Bytes reply;
  for (int v = 0; v < 256; ++v) reply.push_back(static_cast<uint8_t>(v));
  server.Play([&](int client, LoopbackServer&) {
    seen = ReceiveUntil(client, [](const Bytes& b) { return b.size() >= kReadRequest.size(); });
    SendAll(client, reply);
    ReceiveUntil(client, [](const Bytes&) { return false; });  // until the client goes
  });
  CSerialPort& port = PortFor(server.Url("tcp"));
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
  port.StartEventThread();
  Write(kReadRequest);
  ASSERT_TRUE(owner_.WaitForMessages(reply.size()));
  EXPECT_EQ(Received(), reply);
  port.RequestShutdown();
  ASSERT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
  port_.reset();
  server.Join();
  EXPECT_EQ(seen, kReadRequest);  // 0xFF untouched in raw mode
  EXPECT_TRUE(owner_.Boxes().empty());
}

TEST_F(NetPort, AHostNameIsLookedUpOnTheHelperAndConnected) {
  LoopbackServer server;
  server.Play([&](int client, LoopbackServer& self) {
    ReceiveUntil(client, [&](const Bytes&) { return self.stopping(); });
  });
  // "localhost" is a name, not numbers: it goes through the system's
  // resolver on the look-up helper (which may give ::1 first: refused,
  // then 127.0.0.1).
  const std::string url = "tcp://localhost:" + server.Url("tcp").substr(16);
  CSerialPort& port = PortFor(url);
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber)) << port.LastOpenError().system;
  EXPECT_TRUE(owner_.Boxes().empty());
}

TEST_F(NetPort, ComPortEscapesRequestsAndStripsTelnetFromReplies) {
  LoopbackServer server;
  Bytes seen;
  const Bytes escaped = {0x21, 0x09, 0xFF, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
  server.Play([&](int client, LoopbackServer&) {
    SendAll(client, ComPortWelcome());
    seen = ReceiveUntil(client, [&](const Bytes& b) { return Contains(b, escaped); });
    // Commands between data bytes, an escaped 0xFF, a notification.
    SendAll(client, {0x4E, kIac, 241, 0x1A, kIac, kIac, kIac, kSb, kComPort, 107, 0x30, kIac, kSe,
                     0xFA, kIac, kWill, kEcho, 0x0D});
    ReceiveUntil(client, [](const Bytes&) { return false; });
  });
  CSerialPort& port = PortFor(server.Url("rfc2217"));
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
  EXPECT_TRUE(owner_.Boxes().empty());  // the line was settled
  port.StartEventThread();
  Write(kReadRequest);
  ASSERT_TRUE(owner_.WaitForMessages(5));
  EXPECT_EQ(Received(), (Bytes{0x4E, 0x1A, 0xFF, 0xFA, 0x0D}));
  port_.reset();
  server.Join();

  // The line was set to 38400 8N1, and the server's buffers purged before
  // the request went out.
  EXPECT_TRUE(Contains(seen, {kIac, kWill, kComPort}));
  EXPECT_TRUE(Contains(seen, {kIac, kSb, kComPort, kSetBaudRate, 0x00, 0x00, 0x96, 0x00, kIac, kSe}));
  const Bytes purge = {kIac, kSb, kComPort, kPurgeData, kPurgeBoth, kIac, kSe};
  const auto at = std::search(seen.begin(), seen.end(), purge.begin(), purge.end());
  ASSERT_NE(at, seen.end());
  EXPECT_LT(at - seen.begin(),
            std::search(seen.begin(), seen.end(), escaped.begin(), escaped.end()) - seen.begin());
}

TEST_F(NetPort, AServerThatClosesMidReplyIsReportedOnceLikeAnUnpluggedPort) {
  LoopbackServer server;
  server.Play([&](int client, LoopbackServer&) {
    ReceiveUntil(client, [](const Bytes& b) { return b.size() >= kReadRequest.size(); });
    SendAll(client, {0x4E, 0x1A, 0xFA});
  });
  CSerialPort& port = PortFor(server.Url("tcp"));
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
  port.StartEventThread();
  Write(kReadRequest);
  ASSERT_TRUE(owner_.WaitForBoxes(1));
  EXPECT_EQ(Received(), (Bytes{0x4E, 0x1A, 0xFA}));
  const auto boxes = owner_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("ReadFile()"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].caption, kFailureCaption);

  // No spinning on the dead connection: the thread sleeps until told.
  const uint64_t wakeUps = port.WakeUps();
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(port.WakeUps(), wakeUps + 1);
  EXPECT_EQ(owner_.Boxes().size(), 1u);
  port.RequestShutdown();
  EXPECT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
}

TEST_F(NetPort, ANegotiationNobodyAnswersFailsLikeALineThatRefusesItsSettings) {
  LoopbackServer server;
  server.Play([&](int client, LoopbackServer& self) {
    // Reads everything, answers nothing.
    ReceiveUntil(client, [&](const Bytes&) { return self.stopping(); });
  });
  NetLimits limits;
  limits.open = 300ms;
  CSerialPort& port = PortFor(server.Url("rfc2217"), limits);
  // The port counts as open, as a local port whose settings failed does.
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
  const auto boxes = owner_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            FormatFailureText("SetCommState()", SystemErrorText(ETIMEDOUT), kPortNumber));
  port.StartEventThread();
  port.RequestShutdown();
  EXPECT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
}

TEST_F(NetPort, AServerThatRefusesComPortFailsTheConfiguration) {
  LoopbackServer server;
  server.Play([&](int client, LoopbackServer& self) {
    SendAll(client, {kIac, kDont, kComPort});
    ReceiveUntil(client, [&](const Bytes&) { return self.stopping(); });
  });
  CSerialPort& port = PortFor(server.Url("rfc2217"));
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
  const auto boxes = owner_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The refusal is the server's answer, not a system error: the box tells
  // it in its Chinese words where a system error has the system's text.
  EXPECT_EQ(boxes[0].text,
            FormatFailureText("SetCommState()", u8"设备服务器不支持串口设置（RFC 2217）", kPortNumber));
}

TEST_F(NetPort, ASilentServerLeavesTheRequestUnansweredAndShutdownQuick) {
  LoopbackServer server;
  Bytes seen;
  server.Play([&](int client, LoopbackServer& self) {
    // Reads until the port hangs up (it does when the test frees it, before
    // the server is joined): stopping at stopping() could come before the
    // request's bytes were read, on a loaded machine.
    seen = ReceiveUntil(client, [](const Bytes&) { return false; });
    (void)self;
  });
  CSerialPort& port = PortFor(server.Url("tcp"));
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
  port.StartEventThread();
  Write(kReadRequest);
  ASSERT_TRUE(Eventually([&] { return port.WritesStarted() == 1 && port.WakeUps() >= 1; }));
  port.RequestShutdown();
  EXPECT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
  EXPECT_TRUE(owner_.Messages().empty());
  EXPECT_TRUE(owner_.Boxes().empty());
  port_.reset();
  server.Join();
  EXPECT_EQ(seen, kReadRequest);
}

TEST_F(NetPort, ConnectionsThatDoNotComeUpFailLikeAPortThatWillNotOpen) {
  // A port nobody listens on refuses at once.
  int closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = std::stoi(gone.Url("tcp").substr(16));
  }
  CSerialPort& refused = PortFor("tcp://127.0.0.1:" + std::to_string(closedPort));
  EXPECT_FALSE(refused.OpenPort(&owner_, kPortNumber));
  EXPECT_EQ(refused.LastOpenError(), (PortError{PortCause::kConnectionRefused, ECONNREFUSED}));
  EXPECT_EQ(PortOpenFailureText(refused.LastOpenError()),
            std::string(kPortInUseText) + u8"\n设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。");

  // An alias whose URL is broken never reaches the network.
  CSerialPort& broken = PortFor("tcp://127.0.0.1:99999");
  EXPECT_FALSE(broken.OpenPort(&owner_, kPortNumber));
  EXPECT_EQ(broken.LastOpenError(), (PortError{PortCause::kBadAddress, 0}));
  EXPECT_TRUE(owner_.Boxes().empty());
}

TEST_F(NetPort, AServerThatNeverAcceptsTimesOut) {
  // A full accept queue: the kernel drops further connection attempts, so
  // the next connect neither succeeds nor fails until its limit.
  LoopbackServer server(0);
  server.FillBacklog();
  NetLimits limits;
  limits.open = 300ms;
  CSerialPort& port = PortFor(server.Url("tcp"), limits);
  EXPECT_FALSE(port.OpenPort(&owner_, kPortNumber));
  EXPECT_EQ(port.LastOpenError(), (PortError{PortCause::kTimedOut, ETIMEDOUT}));
}

TEST_F(NetPort, ShutdownEndsAWriteTheServerNeverTakes) {
  LoopbackServer server;
  server.Play([&](int, LoopbackServer& self) {
    // Accepts, never reads: the connection's buffers fill and writes stall.
    while (!self.stopping()) std::this_thread::sleep_for(10ms);
  });
  CSerialPort& port = PortFor(server.Url("tcp"));
  ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
  port.StartEventThread();
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    const Bytes block(CSerialPort::kWriteBufferSize, 0x55);
    while (!stop) port.QueueWrite(block.data(), block.size());
  });
  // Until a write hangs: the same count twice, some time apart.
  ASSERT_TRUE(Eventually([&] {
    const uint64_t before = port.WritesStarted();
    std::this_thread::sleep_for(50ms);
    return before > 0 && port.WritesStarted() == before;
  }));
  port.RequestShutdown();
  EXPECT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
  stop = true;
  feeder.join();
  EXPECT_TRUE(owner_.Boxes().empty());  // cut short by shutdown is no failure
}

TEST_F(NetPort, AFloodNeitherBlocksShutdownNorGrowsWithoutBound) {
  for (const char* scheme : {"tcp", "rfc2217"}) {
    SCOPED_TRACE(scheme);
    LoopbackServer server;
    server.Play([&](int client, LoopbackServer& self) {
      if (std::string(scheme) == "rfc2217") SendAll(client, ComPortWelcome());
      Bytes flood;
      for (int i = 0; i < 4096; ++i) {
        // Data and negotiation mixed: each WILL ECHO asks for an answer.
        for (const uint8_t b : {uint8_t{0x55}, kIac, kWill, kEcho}) flood.push_back(b);
      }
      while (!self.stopping() && SendAll(client, flood)) {
      }
    });
    CSerialPort& port = PortFor(server.Url(scheme));
    ASSERT_TRUE(port.OpenPort(&owner_, kPortNumber));
    port.StartEventThread();
    ASSERT_TRUE(owner_.WaitForMessages(10000));
    port.RequestShutdown();
    EXPECT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
    port_.reset();
  }
}

// A server that floods from the moment it accepts, before the line is set:
// the open fails at once, as a port that will not open does, with the cause
// on the box's second line; nothing it sent is kept.
TEST_F(NetPort, AFloodWhileTheLineIsSetFailsTheOpen) {
  const Bytes patterns[] = {{0x55, 0xAA}, {kIac, kWill, kEcho}};
  for (const Bytes& pattern : patterns) {
    LoopbackServer server;
    server.Play([&](int client, LoopbackServer& self) {
      Bytes flood;
      while (flood.size() < 4096) flood.insert(flood.end(), pattern.begin(), pattern.end());
      while (!self.stopping() && SendAll(client, flood)) {
      }
    });
    CSerialPort& port = PortFor(server.Url("rfc2217"));
    EXPECT_FALSE(port.OpenPort(&owner_, kPortNumber));
    EXPECT_EQ(port.LastOpenError(), (PortError{PortCause::kFlooded, 0}));
    EXPECT_EQ(PortOpenFailureText(port.LastOpenError()),
              std::string(kPortInUseText) + u8"\n设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(owner_.Boxes().empty());
    port_.reset();
  }
}

// Keeps the count and the last bytes received, on the port's own thread, as
// the command-line tool's owner does: a stream of megabytes stays small.
class TailOwner final : public PortOwner {
 public:
  long OnPortMessage(uint32_t, uintptr_t wParam, intptr_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tail_.push_back(static_cast<uint8_t>(wParam));
    if (tail_.size() > 64) tail_.erase(tail_.begin());
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  bool EndsWith(const Bytes& end) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tail_.size() >= end.size() && std::equal(end.begin(), end.end(), tail_.end() - static_cast<std::ptrdiff_t>(end.size()));
  }

 private:
  UiCall call_;
  mutable std::mutex mutex_;
  Bytes tail_;
};

// A server that sends as fast as it can until our request arrives, then
// answers: the port's thread, however busy receiving, still sends the
// request, and the answer comes through.
TEST_F(NetPort, APeerStreamingUntilTheRequestArrivesIsAnswered) {
  const Bytes answer = {0x4E, 0x1A, 0xFA, 0x00, 0x01, 0x27};
  for (const char* scheme : {"tcp", "rfc2217"}) {
    SCOPED_TRACE(scheme);
    const bool telnet = std::string(scheme) == "rfc2217";
    const Bytes wire = telnet ? Bytes{0x21, 0x09, 0xFF, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D} : kReadRequest;
    LoopbackServer server;
    server.Play([&](int client, LoopbackServer& self) {
      if (telnet) SendAll(client, ComPortWelcome());
      const Bytes noise(4096, 0x55);
      Bytes heard;
      while (!self.stopping()) {
        pollfd pfd{client, POLLIN | POLLOUT, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        if (pfd.revents & POLLIN) {
          uint8_t buffer[512];
          const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) return;
          heard.insert(heard.end(), buffer, buffer + n);
          if (Contains(heard, wire)) break;
        }
        // Until the connection's buffers are full: the port never finds the
        // socket empty.
        while ((pfd.revents & POLLOUT) && ::send(client, noise.data(), noise.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
      }
      SendAll(client, answer);
      ReceiveUntil(client, [](const Bytes&) { return false; });
    });
    TailOwner owner;
    port_ = std::make_unique<CSerialPort>(serial_test::ResolverFor({{kPortNumber, server.Url(scheme)}}),
                                          CreateSwitchingPortDevice(CreatePortDevice(), CreateNetPortDevice()));
    ASSERT_TRUE(port_->OpenPort(&owner, kPortNumber));
    port_->StartEventThread();
    Write(kReadRequest);
    EXPECT_TRUE(Eventually([&] { return owner.EndsWith(answer); }));
    port_->RequestShutdown();
    EXPECT_TRUE(Eventually([&] { return !port_->ThreadAlive(); }));
    port_.reset();
  }
}

// The system's socket with a look-up that gives the addresses the test
// chooses: 127.0.0.1 on each of `ports`, in order, as a name with several
// addresses would.
class ChosenAddresses final : public NetSocket {
 public:
  explicit ChosenAddresses(std::vector<uint16_t> ports) : ports_(std::move(ports)) {}

  const NetErrorCodes& Errors() const override { return real_->Errors(); }
  bool IsLost(int error) const override { return real_->IsLost(error); }
  int Usable() const override { return real_->Usable(); }
  int LookUp(const std::string&, uint16_t, NetClock::time_point, std::vector<NetAddress>* out) override {
    for (const uint16_t port : ports_) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
      out->push_back({AF_INET, SOCK_STREAM, IPPROTO_TCP, std::vector<uint8_t>(bytes, bytes + sizeof address)});
    }
    return 0;
  }
  int BeginConnect(std::size_t attempt, const NetAddress& address) override {
    return real_->BeginConnect(attempt, address);
  }
  int WaitConnect(NetClock::time_point until, std::size_t* attempt, int* result) override {
    return real_->WaitConnect(until, attempt, result);
  }
  int KeepConnection(std::size_t attempt) override { return real_->KeepConnection(attempt); }
  bool Connected() const override { return real_->Connected(); }
  void Disconnect() override { real_->Disconnect(); }
  int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    return real_->Receive(buffer, capacity, got);
  }
  std::size_t Available() override { return real_->Available(); }
  int Send(const uint8_t* data, std::size_t length, std::size_t* sent) override {
    return real_->Send(data, length, sent);
  }
  int WaitReadable(NetClock::time_point deadline) override { return real_->WaitReadable(deadline); }
  int WaitWritable(NetClock::time_point deadline) override { return real_->WaitWritable(deadline); }
  int PrepareSignals() override { return real_->PrepareSignals(); }
  bool HasSignals() const override { return real_->HasSignals(); }
  void SignalShutdown() override { real_->SignalShutdown(); }
  void SignalWrite() override { real_->SignalWrite(); }
  void ResetWrite() override { real_->ResetWrite(); }
  PortWakeResult Wait(const NetWaitFor& what, const PortDevice::Reporter& report) override {
    return real_->Wait(what, report);
  }
  void MoreToRead() override { real_->MoreToRead(); }

 private:
  std::unique_ptr<NetSocket> real_ = CreateNetSocket();
  std::vector<uint16_t> ports_;
};

// A name whose first address never accepts (its accept queue is full, so
// the connect neither succeeds nor fails) and whose second does: the second
// is tried while the first is still under way, and the port opens on it.
TEST_F(NetPort, AnAddressThatNeverAcceptsDoesNotHoldUpTheNext) {
  LoopbackServer silent(0);
  silent.FillBacklog();
  LoopbackServer server;
  server.Play([&](int client, LoopbackServer& self) {
    ReceiveUntil(client, [&](const Bytes&) { return self.stopping(); });
  });
  port_ = std::make_unique<CSerialPort>(
      serial_test::ResolverFor({{kPortNumber, "tcp://gate.example:4001"}}),
      std::make_unique<NetLink>(std::make_unique<ChosenAddresses>(std::vector<uint16_t>{silent.port(), server.port()}),
                                NetLimits{}));
  EXPECT_TRUE(port_->OpenPort(&owner_, kPortNumber)) << port_->LastOpenError().system;
  EXPECT_TRUE(owner_.Boxes().empty());
}

}  // namespace
}  // namespace veltrane
