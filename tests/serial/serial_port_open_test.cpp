#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/failure_text.h"
#include "serial/port_device.h"
#include "serial/serial_port.h"
#include "serial_port_test_support.h"
#include "tests/support/file_text.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace veltrane {
namespace {

using serial_test::RecordingOwner;
using serial_test::ResolverFor;
using test::PseudoTerminal;

// This system's own port device, with the paths it is asked to open
// recorded and up to two steps made to fail: opening (`openError`: how a
// device the user may not open looks even to tests run as root) and
// configuring the line (a tty whose driver refuses the settings).
class FaultyDevice final : public PortDevice {
 public:
  struct Faults {
    std::optional<PortError> openError;
    std::optional<PortFailure> configure;
  };
  FaultyDevice(Faults faults, std::vector<std::string>& opened) : faults_(std::move(faults)), opened_(opened) {}

  int PrepareSignals() override { return real_->PrepareSignals(); }
  bool HasSignals() const override { return real_->HasSignals(); }
  void SignalShutdown() override { real_->SignalShutdown(); }
  void SignalWrite() override { real_->SignalWrite(); }
  void ResetWrite() override { real_->ResetWrite(); }
  std::optional<PortError> Open(const std::string& path) override {
    opened_.push_back(path);
    return faults_.openError ? faults_.openError : real_->Open(path);
  }
  bool IsOpen() const override { return real_->IsOpen(); }
  void Close() override { real_->Close(); }
  std::optional<PortFailure> Configure(uint32_t eventMask) override {
    return faults_.configure ? faults_.configure : real_->Configure(eventMask);
  }
  void Purge() override { real_->Purge(); }
  PortWakeResult Wait(bool watchDevice, const Reporter& report) override {
    return real_->Wait(watchDevice, report);
  }
  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    return real_->Read(buffer, capacity);
  }
  std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) override {
    return real_->Write(data, length);
  }

 private:
  std::unique_ptr<PortDevice> real_ = CreatePortDevice();
  Faults faults_;
  std::vector<std::string>& opened_;
};

// Every way an open can fail leaves the port closed, keeps the cause for the
// caller's words and shows no box. A number that names no device is refused
// before the device is asked; a name that leads to something other than a
// terminal is refused before a byte is written to it: a file would keep the
// request, a pipe would echo it back as if the reader had answered.
TEST(SerialPortOpen, RefusedOpensKeepTheCauseAndShowNoBox) {
  PseudoTerminal pty;
  test::TempDir dir;
  const std::string file = dir / "important.txt";
  test::WriteFileText(file, "important text");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    int number;
    std::string path;  // what the map names for the number; empty: nothing
    int openError;     // the device refuses to open with this errno; 0: it does not
    PortError expected;
    bool reachesDevice;
  };
  const PortError noNumber{PortCause::kNoDevice, 0};
  const PortError notATerminal{PortCause::kNotSerial, ENOTTY};
  const Case cases[] = {
      // 0 and negative numbers are refused even where the map names a device.
      {"number 0", 0, pty.path(), 0, noNumber, false},
      {"negative number", -3, pty.path(), 0, noNumber, false},
      {"number the map lacks", 5, "", 0, noNumber, false},
      {"device that does not exist", 6, "/dev/veltrane-no-such-port", 0, {PortCause::kNoDevice, ENOENT}, true},
      {"plain file", 9, file, 0, notATerminal, true},
      {"named pipe", 9, fifo, 0, notATerminal, true},
      {"/dev/null", 9, "/dev/null", 0, notATerminal, true},
      {"/dev/zero", 9, "/dev/zero", 0, notATerminal, true},
      {"device without permission", 4, pty.path(), EACCES, {PortCause::kAccessDenied, EACCES}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> opened;
    RecordingOwner owner;
    CSerialPort port(c.path.empty() ? ResolverFor({}) : ResolverFor({{c.number, c.path}}),
                     std::make_unique<FaultyDevice>(
                         FaultyDevice::Faults{c.openError != 0 ? std::optional<PortError>(OpenError(c.openError))
                                                               : std::nullopt,
                                              std::nullopt},
                         opened));
    EXPECT_FALSE(port.OpenPort(&owner, c.number));
    EXPECT_EQ(port.LastOpenError(), c.expected);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(owner.Boxes().empty());
    EXPECT_EQ(opened, c.reachesDevice ? std::vector<std::string>{c.path} : std::vector<std::string>{});
  }
  EXPECT_EQ(test::ReadFileText(file), "important text");
}

TEST(SerialPortOpen, SetsTheLineTo38400EightNoneOneRaw) {
  PseudoTerminal pty;
  // Start from a line that is wrong in every respect that matters.
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
  before.c_iflag |= IXON | IXOFF | IXANY | ICRNL;
  before.c_lflag |= ICANON | ECHO | ISIG;
  before.c_oflag |= OPOST;
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);

  RecordingOwner owner;
  CSerialPort port(ResolverFor({{7, pty.path()}}));
  ASSERT_TRUE(port.OpenPort(&owner, 7));
  // No modem lines on a pty: not a failure.
  EXPECT_TRUE(owner.Boxes().empty());

  termios line{};
  ASSERT_EQ(tcgetattr(pty.slave(), &line), 0);
  EXPECT_EQ(cfgetispeed(&line), B38400);
  EXPECT_EQ(cfgetospeed(&line), B38400);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
  EXPECT_EQ(line.c_cc[VMIN], 0);
  EXPECT_EQ(line.c_cc[VTIME], 10);  // the 1000 ms read timeout
}

TEST(SerialPortOpen, HoldsTheDeviceExclusivelyUntilClosed) {
  PseudoTerminal pty;
  const PortResolver resolver = ResolverFor({{7, pty.path()}});
  RecordingOwner owner;
  auto first = std::make_unique<CSerialPort>(resolver);
  ASSERT_TRUE(first->OpenPort(&owner, 7));
  int exclusive = 0;
  ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  CSerialPort second(resolver);
  EXPECT_FALSE(second.OpenPort(&owner, 7));
  EXPECT_EQ(second.LastOpenError(), (PortError{PortCause::kInUse, EBUSY}));

  first.reset();
  ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_TRUE(second.OpenPort(&owner, 7));
  EXPECT_TRUE(owner.Boxes().empty());
}

TEST(SerialPortOpen, OpeningAnotherPortReleasesTheFirst) {
  PseudoTerminal a;
  PseudoTerminal b;
  const PortResolver resolver = ResolverFor({{7, a.path()}, {8, b.path()}});
  RecordingOwner owner;
  CSerialPort port(resolver);
  ASSERT_TRUE(port.OpenPort(&owner, 7));
  ASSERT_TRUE(port.OpenPort(&owner, 8));
  EXPECT_EQ(port.PortNumber(), 8);

  CSerialPort other(resolver);
  EXPECT_TRUE(other.OpenPort(&owner, 7));
  EXPECT_FALSE(other.OpenPort(&owner, 8));
  EXPECT_EQ(other.LastOpenError(), (PortError{PortCause::kInUse, EBUSY}));
}

TEST(SerialPortOpen, ConfigurationFailureIsReportedOnceAndThePortStaysOpen) {
  PseudoTerminal pty;
  RecordingOwner owner;
  std::vector<std::string> opened;
  CSerialPort port(ResolverFor({{9, pty.path()}}),
                   std::make_unique<FaultyDevice>(
                       FaultyDevice::Faults{std::nullopt, PortFailure{"SetCommTimeouts()", LineError(ENOTTY)}}, opened));
  EXPECT_TRUE(port.OpenPort(&owner, 9));
  EXPECT_TRUE(port.IsOpen());
  const auto boxes = owner.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, FormatFailureText("SetCommTimeouts()", SystemErrorText(ENOTTY), 9));
  EXPECT_EQ(boxes[0].caption, "Application Error");
  EXPECT_EQ(boxes[0].icon, BoxIcon::kError);
}

}  // namespace
}  // namespace veltrane
