// The port layer the window uses, against the kernel's real serial drivers:
// run inside the test guest (scripts/test-vm, tests/vm/guest.py) on an
// emulated FTDI adapter and a 16550 UART, never by CTest. The guest names
// the line in the environment: VELTRANE_VM_DEVICE (/dev/ttyUSB0),
// VELTRANE_VM_PORT (its COM number), VELTRANE_VM_PRODUCT and
// VELTRANE_VM_USB_ID (the identity the system gives it, empty for the UART)
// and, for the exclusivity case, VELTRANE_VM_CLI (the command-line tool to
// try the held port with).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "device/frames.h"
#include "serial/failure_text.h"
#include "serial/open_failure_text.h"
#include "serial/port_list.h"
#include "serial/serial_port.h"
#include "../serial_port_test_support.h"
#include "tests/support/ui_thread.h"
#include "tests/support/waiting.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using serial_test::RecordingOwner;
using serial_test::ResolverFor;
using test::DeadlockWatchdog;
using test::UiLoopThread;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The line under test, as the guest names it.
class VmPort : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = Env("VELTRANE_VM_DEVICE");
    number_ = std::atoi(Env("VELTRANE_VM_PORT").c_str());
    ASSERT_FALSE(device_.empty()) << "VELTRANE_VM_DEVICE is not set";
    ASSERT_GT(number_, 0) << "VELTRANE_VM_PORT is not set";
  }

  // A second descriptor on the line beside the port's own. Root ignores
  // TIOCEXCL, and the guest runs as root, so this watches the port without
  // taking it.
  UniqueFd Watch() const {
    return UniqueFd(::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }

  DeadlockWatchdog watchdog_{90s};
  std::string device_;
  int number_ = 0;
  UiLoopThread ui_;
  RecordingOwner owner_{ui_.Poster()};
};

// The window's port list finds the line under its number, as "COMn ", with
// what its tooltip shows (the device, then the product) and the USB identity.
TEST_F(VmPort, PortListFindsTheLine) {
  const std::vector<PortItem> items = ListSerialPorts();
  const PortItem* found = nullptr;
  for (const PortItem& item : items) {
    if (item.device == device_) found = &item;
  }
  ASSERT_NE(found, nullptr) << device_;
  EXPECT_EQ(found->number, number_);
  EXPECT_EQ(found->ItemText(), "COM" + std::to_string(number_) + " ");
  EXPECT_EQ(found->description, Env("VELTRANE_VM_PRODUCT"));
  EXPECT_EQ(found->usbId, Env("VELTRANE_VM_USB_ID"));
  EXPECT_EQ(DevicePathForPort(number_), device_);
}

// What the driver reports while the port holds the line: the line as the
// port set it up, DTR and RTS raised, and HUPCL, so that closing the port
// drops them (the reader sees the line hang up).
TEST_F(VmPort, DriverHoldsTheLineAsThePortSetsIt) {
  CSerialPort port(ResolverFor({{number_, device_}}));
  ASSERT_TRUE(port.OpenPort(&owner_, number_)) << device_ << ": " << port.LastOpenError().system;
  port.StartEventThread();

  const UniqueFd watch = Watch();
  ASSERT_TRUE(watch) << device_ << ": " << errno;
  termios line{};
  ASSERT_EQ(::tcgetattr(watch.Get(), &line), 0);
  EXPECT_EQ(cfgetispeed(&line), B38400);
  EXPECT_EQ(cfgetospeed(&line), B38400);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
  EXPECT_NE(line.c_cflag & HUPCL, 0u);
  int lines = 0;
  ASSERT_EQ(::ioctl(watch.Get(), TIOCMGET, &lines), 0) << errno;
  EXPECT_EQ(lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS) << std::hex << lines;
  EXPECT_TRUE(owner_.Boxes().empty());
}

// A second open of the held line is refused, by the port layer and by the
// command-line tool alike, with "串口已被占用".
TEST_F(VmPort, SecondOpenOfTheHeldLineIsRefused) {
  CSerialPort port(ResolverFor({{number_, device_}}));
  ASSERT_TRUE(port.OpenPort(&owner_, number_));

  CSerialPort second(ResolverFor({{number_, device_}}));
  RecordingOwner other;
  EXPECT_FALSE(second.OpenPort(&other, number_));
  EXPECT_EQ(second.LastOpenError(), (PortError{PortCause::kInUse, EBUSY}));
  EXPECT_EQ(PortOpenFailureText(second.LastOpenError()), kPortInUseText);

  const std::string cli = Env("VELTRANE_VM_CLI");
  ASSERT_FALSE(cli.empty()) << "VELTRANE_VM_CLI is not set";
  const std::string command = cli + " read --port COM" + std::to_string(number_) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 4) << output;
  EXPECT_NE(output.find(kPortInUseText), std::string::npos) << output;
}

// The adapter is pulled while the reader's reply is half sent. The guest's
// driver (tests/vm/guest.py) has asked the host to pass on only the first
// kHalf bytes of the next reply; once they are here, the marker asks the
// host to unplug the adapter. The window's port layer then shows one
// "Application Error" box naming the read, and stops watching the dead line.
TEST_F(VmPort, UnplugMidReplyIsReportedOnceAndNotWatched) {
  constexpr std::size_t kHalf = kSettingsReplySize / 2;
  CSerialPort port(ResolverFor({{number_, device_}}));
  ASSERT_TRUE(port.OpenPort(&owner_, number_));
  port.StartEventThread();
  const ReadRequest request = BuildReadRequest();
  port.QueueWrite(request.data(), request.size());
  ASSERT_TRUE(owner_.WaitForMessages(kHalf));
  std::printf("@@vm unplug\n");
  std::fflush(stdout);

  ASSERT_TRUE(owner_.WaitForBoxes(1));
  const uint64_t wake_ups = port.WakeUps();
  std::this_thread::sleep_for(200ms);
  // Still watching the dead device, the thread would wake thousands of times.
  EXPECT_LE(port.WakeUps() - wake_ups, 2u);

  port.QueueWrite(request.data(), request.size());
  ASSERT_TRUE(owner_.WaitForBoxes(2));
  std::this_thread::sleep_for(100ms);
  const auto boxes = owner_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, FormatFailureText("ReadFile()", SystemErrorText(EIO), number_));
  EXPECT_EQ(boxes[1].text, FormatFailureText("WriteFile()", SystemErrorText(EIO), number_));
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.icon, BoxIcon::kError);
    EXPECT_EQ(box.thread, ui_.id());
  }
  // Only the half reply arrived; the failed reads invented no byte.
  EXPECT_EQ(owner_.Messages().size(), kHalf);

  port.RequestShutdown();
  ASSERT_TRUE(test::Eventually([&] { return !port.ThreadAlive(); }));
  EXPECT_EQ(port.EventThreadExitCode(), CSerialPort::kEventThreadExitCode);
}

}  // namespace
}  // namespace veltrane
