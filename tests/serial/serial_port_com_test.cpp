// The serial port over a real Windows COM port with the simulated reader on
// the far end. scripts/test-win32 maps a pseudo-terminal to COM<n> in Wine's
// registry, starts veltrane-reader-sim on it and names the port in
// VELTRANE_TEST_COM; without it these tests are skipped.
#include <windows.h>

#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/wide_text_win32.h"
#include "device/frames.h"
#include "serial/port_cause.h"
#include "serial/port_list.h"
#include "serial/serial_port.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

// Against hangs only: every wait here ends long before this.
constexpr auto kPatience = 20s;

int TestPort() {
  const char* port = std::getenv("VELTRANE_TEST_COM");
  return port ? std::atoi(port) : 0;
}

// The dialog's part: every notification and box, recorded. UiCall without a
// poster runs the calls on the event thread itself.
class RecordingOwner : public PortOwner, public MessageBoxes {
 public:
  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (message == WM_PORT_RXCHAR) bytes_.push_back(static_cast<uint8_t>(wParam));
      if (message != WM_PORT_RXCHAR || lParam != port_) ++odd_messages_;
    }
    cv_.notify_all();
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes* PortMessageBoxes() override { return this; }
  void Show(const std::string& text, const std::string&, BoxIcon) override {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.push_back(text);
  }

  void Expect(int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
    bytes_.clear();
  }
  // The first complete reply frame, by the length it announces; empty when
  // none came in time.
  std::vector<uint8_t> Reply() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, kPatience, [&] { return bytes_.size() >= 2 && bytes_.size() >= bytes_[1]; });
    if (bytes_.size() < 2 || bytes_.size() < bytes_[1]) return {};
    return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + bytes_[1]);
  }
  int OddMessages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return odd_messages_;
  }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

 private:
  UiCall call_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int port_ = 0;
  std::vector<uint8_t> bytes_;
  int odd_messages_ = 0;
  std::vector<std::string> boxes_;
};

template <class Pred>
bool Eventually(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A well-formed reply: header, announced length, XOR, terminator.
void ExpectFrame(const std::vector<uint8_t>& reply, std::size_t size) {
  ASSERT_EQ(reply.size(), size);
  EXPECT_EQ(reply[0], kReplyHeader);
  EXPECT_EQ(reply[size - 2], FrameChecksum(reply.data(), size - 2));
  EXPECT_EQ(reply[size - 1], kFrameTerminator);
}

class SerialPortCom : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = TestPort();
    if (port_ == 0) GTEST_SKIP() << "VELTRANE_TEST_COM names no port";
  }
  // Opens the port, starts its event thread and reads the reader's settings
  // once: the 26-byte reply must come back whole.
  void OpenAndRead(CSerialPort& port, RecordingOwner& owner) {
    ASSERT_TRUE(port.OpenPort(&owner, port_));
    port.StartEventThread();
    owner.Expect(port_);
    const ReadRequest read = BuildReadRequest();
    port.QueueWrite(read.data(), read.size());
    ExpectFrame(owner.Reply(), 26);
  }
  int port_ = 0;
};

TEST_F(SerialPortCom, TheSystemsPortMapListsThePort) {
  std::vector<std::string> texts;
  for (const PortItem& item : ListSerialPorts()) texts.push_back(item.ItemText());
  const std::string wanted = "COM" + std::to_string(port_) + " ";
  EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end());
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
  EXPECT_GE(FindRememberedPort(texts, port_), 0);
}

// A device of the Ports class made for the test, as a USB adapter's driver
// would register it: its friendly name and its port name. Removed again
// when the object goes.
class FakeAdapter {
 public:
  FakeAdapter(const std::wstring& portName, const std::wstring& friendlyName) {
    set_ = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    if (set_ == INVALID_HANDLE_VALUE) return;
    device_.cbSize = sizeof device_;
    if (!SetupDiCreateDeviceInfoW(set_, L"PORTS", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                  DICD_GENERATE_ID, &device_) ||
        !SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr))
      return;
    registered_ = true;
    SetupDiSetDeviceRegistryPropertyW(
        set_, &device_, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendlyName.c_str()),
        static_cast<DWORD>((friendlyName.size() + 1) * sizeof(wchar_t)));
    const HKEY key = SetupDiCreateDevRegKeyW(set_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                             nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) return;
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                   static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ok_ = true;
  }
  ~FakeAdapter() {
    if (registered_) SetupDiRemoveDevice(set_, &device_);
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  FakeAdapter(const FakeAdapter&) = delete;
  FakeAdapter& operator=(const FakeAdapter&) = delete;
  bool ok() const { return ok_; }

 private:
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  bool registered_ = false;
  bool ok_ = false;
};

// The tooltip's second line: the adapter's friendly name where the device
// manager knows one, the kernel's device name otherwise.
TEST_F(SerialPortCom, TheListNamesTheAdapter) {
  const std::string com = "COM" + std::to_string(port_);
  auto find = [&] {
    for (const PortItem& item : ListSerialPorts())
      if (item.name == com) return item;
    return PortItem{};
  };
  const std::string before = find().description;
  EXPECT_EQ(before.rfind("\\Device\\", 0), 0u) << before;
  FakeAdapter adapter(WideFromUtf8(com), L"USB-SERIAL CH340 (" + WideFromUtf8(com) + L")");
  ASSERT_TRUE(adapter.ok()) << "no test device could be made: " << GetLastError();
  EXPECT_EQ(find().description, "USB-SERIAL CH340 (" + com + ")");
}

TEST_F(SerialPortCom, NumbersNamingNoDeviceFailQuietly) {
  RecordingOwner owner;
  CSerialPort port;
  for (int number : {0, 250}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(port.OpenPort(&owner, number));
    EXPECT_EQ(port.LastOpenError().cause, PortCause::kNoDevice) << port.LastOpenError().system;
    EXPECT_FALSE(port.IsOpen());
  }
  EXPECT_TRUE(owner.Boxes().empty());
}

TEST_F(SerialPortCom, ReadsAndWritesTheReadersSettings) {
  RecordingOwner owner;
  CSerialPort port;
  ASSERT_TRUE(port.OpenPort(&owner, port_));
  EXPECT_TRUE(owner.Boxes().empty()) << owner.Boxes()[0];
  port.StartEventThread();

  owner.Expect(port_);
  const ReadRequest read = BuildReadRequest();
  port.QueueWrite(read.data(), read.size());
  std::vector<uint8_t> reply = owner.Reply();
  ExpectFrame(reply, 26);
  DeviceSettings record;
  std::copy(reply.begin() + 8, reply.begin() + 24, record.bytes.begin());

  // Send changed settings: the reader acknowledges, and reads them back.
  record[DeviceSettings::kDelay] = static_cast<uint8_t>(record[DeviceSettings::kDelay] == 7 ? 9 : 7);
  record.SetPassword(static_cast<uint16_t>(record.Password() + 1));
  owner.Expect(port_);
  const WriteRequest write = BuildWriteRequest(record);
  port.QueueWrite(write.data(), write.size());
  reply = owner.Reply();
  ExpectFrame(reply, 10);
  EXPECT_EQ(reply[7], 0x00) << "the reader refused the settings";

  owner.Expect(port_);
  port.QueueWrite(read.data(), read.size());
  reply = owner.Reply();
  ExpectFrame(reply, 26);
  EXPECT_TRUE(std::equal(record.bytes.begin(), record.bytes.end(), reply.begin() + 8));

  EXPECT_EQ(owner.OddMessages(), 0);  // only WM_PORT_RXCHAR, each with the port number
  EXPECT_TRUE(owner.Boxes().empty());
}

// Wine's serial devices ignore the sharing mode; Windows' serial drivers
// refuse a second opener.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(SerialPortCom, HoldsThePortAlone) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not keep a serial port to one opener";
  RecordingOwner owner;
  CSerialPort port;
  ASSERT_TRUE(port.OpenPort(&owner, port_));
  CSerialPort other;
  EXPECT_FALSE(other.OpenPort(&owner, port_));
  // Held by another: the box says "串口已被占用" and no more.
  EXPECT_EQ(other.LastOpenError().cause, PortCause::kInUse) << other.LastOpenError().system;
}

TEST_F(SerialPortCom, GivesThePortBackOnShutdown) {
  RecordingOwner owner;
  CSerialPort port;
  ASSERT_TRUE(port.OpenPort(&owner, port_));
  port.StartEventThread();

  port.RequestShutdown();
  ASSERT_TRUE(Eventually([&] { return !port.ThreadAlive(); }));
  EXPECT_EQ(port.EventThreadExitCode(), CSerialPort::kEventThreadExitCode);
  EXPECT_FALSE(port.IsOpen());
  port.RequestShutdown();  // a second one changes nothing
  EXPECT_FALSE(port.IsOpen());

  CSerialPort other;
  ASSERT_TRUE(other.OpenPort(&owner, port_));
  other.RequestShutdown();
  other.StartEventThread();  // sees the shutdown at once
  ASSERT_TRUE(Eventually([&] { return !other.ThreadAlive(); }));
  EXPECT_TRUE(owner.Boxes().empty());
}

// Opening again while the event thread runs stops that thread first; the
// port then works as before. Each round closes the port while its thread
// has a comm-event wait pending: the end of that wait must never reach the
// next round's wait (which then missed its reply) or freed memory.
TEST_F(SerialPortCom, ReopensWhileItsThreadRuns) {
  RecordingOwner owner;
  CSerialPort port;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(OpenAndRead(port, owner));
  }
  EXPECT_TRUE(owner.Boxes().empty());
}

// With nothing arriving the event thread sleeps in its wait. On Windows a
// port keeps its comm-event wait pending and never wakes; Wine's serial
// device on a pseudo-terminal ends its waits with nothing received, and there
// alone the port watches the input queue instead: every such wake-up is
// counted, and at most one per 10 ms poll.
TEST_F(SerialPortCom, AnIdlePortsThreadSleeps) {
  RecordingOwner owner;
  CSerialPort port;
  ASSERT_NO_FATAL_FAILURE(OpenAndRead(port, owner));
  // An event recorded while the reply was being read may still end one wait.
  std::this_thread::sleep_for(200ms);
  const uint64_t before = port.WakeUps();
  std::this_thread::sleep_for(1000ms);
  const uint64_t woke = port.WakeUps() - before;
  RecordProperty("IdleWakeUpsPerSecond", static_cast<int>(woke));
  std::printf("idle wake-ups in 1 s%s: %llu\n", UnderWine() ? " (Wine)" : "",
              static_cast<unsigned long long>(woke));
  if (UnderWine()) {
    EXPECT_LE(woke, 150u);  // a spin would be thousands
  } else {
    EXPECT_EQ(woke, 0u);
  }
}

// A port whose writes never complete (scripts/test-win32 maps one to the COM
// port named in VELTRANE_TEST_STALLED_COM: a line with its output
// suspended). A write there ends within the write timeouts, the window is
// told nothing, the command-line tool's owner hears of it, and closing the
// port does not wait for the line.
class StalledCom : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("VELTRANE_TEST_STALLED_COM");
    port_ = port ? std::atoi(port) : 0;
    if (port_ == 0) GTEST_SKIP() << "VELTRANE_TEST_STALLED_COM names no port";
  }
  int port_ = 0;
};

class StalledWriteOwner : public RecordingOwner {
 public:
  explicit StalledWriteOwner(bool reports) : reports_(reports) {}
  bool ReportsStalledWrites() const override { return reports_; }

 private:
  bool reports_;
};

TEST_F(StalledCom, AWriteThatNeverCompletesEndsWithinItsTimeouts) {
  for (const bool reports : {false, true}) {
    SCOPED_TRACE(reports ? "command-line tool" : "window");
    StalledWriteOwner owner(reports);
    CSerialPort port;
    ASSERT_TRUE(port.OpenPort(&owner, port_));
    port.StartEventThread();
    const uint8_t byte = 0x21;
    port.QueueWrite(&byte, 1);
    ASSERT_TRUE(Eventually([&] { return port.WritesStarted() == 1 && !port.WritePending(); }))
        << "the write never ended";
    const std::vector<std::string> boxes = owner.Boxes();
    if (reports) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("WriteFile()"), std::string::npos) << boxes[0];
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes[0];
    }
  }
}

TEST_F(StalledCom, ClosingDoesNotWaitForAPendingWrite) {
  RecordingOwner owner;
  auto port = std::make_unique<CSerialPort>();
  ASSERT_TRUE(port->OpenPort(&owner, port_));
  port->StartEventThread();
  const std::vector<uint8_t> block(25, 0);  // 26 s of write timeouts
  port->QueueWrite(block.data(), block.size());
  ASSERT_TRUE(Eventually([&] { return port->WritesStarted() == 1; }));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    port.reset();
    closed = true;
  });
  // Well inside the write's own timeouts (and within the patience that
  // only ends a hang): the close cancelled the write instead of waiting.
  const bool inTime = [&] {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!closed && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return closed.load();
  }();
  closer.join();
  EXPECT_TRUE(inTime) << "closing waited for the stalled write";
  EXPECT_TRUE(owner.Boxes().empty());
}

TEST_F(SerialPortCom, DestroyingAnUnopenedPortReturnsAtOnce) {
  CSerialPort port;
  EXPECT_FALSE(port.ThreadAlive());
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace veltrane
