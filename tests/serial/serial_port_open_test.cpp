#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "serial/failure_text.h"
#include "serial/serial_port.h"
#include "serial_port_test_support.h"
#include "tests/support/pseudo_terminal.h"

namespace veltrane {
namespace {

using serial_test::RecordingOwner;
using serial_test::ResolverFor;
using test::PseudoTerminal;

// A scratch file that is no tty.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/veltrane-port-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path_ = name;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(SerialPortOpen, NumbersThatNameNoDeviceFailWithoutABox) {
  PseudoTerminal pty;
  // 0 and negative numbers are refused even where the map would name a device.
  const PortResolver resolver = ResolverFor(
      {{0, pty.path()}, {-3, pty.path()}, {6, "/dev/veltrane-no-such-port"}});
  for (const int number : {0, -3, 5, 6}) {
    RecordingOwner owner;
    CSerialPort port(resolver);
    EXPECT_FALSE(port.OpenPort(&owner, number)) << number;
    EXPECT_EQ(port.LastOpenError(), ENOENT) << number;
    EXPECT_FALSE(port.IsOpen()) << number;
    EXPECT_TRUE(owner.Boxes().empty()) << number;
  }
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
  EXPECT_EQ(second.LastOpenError(), EBUSY);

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
  EXPECT_EQ(other.LastOpenError(), EBUSY);
}

TEST(SerialPortOpen, ConfigurationFailureIsReportedOnceAndThePortStaysOpen) {
  TempFile file;
  RecordingOwner owner;
  CSerialPort port(ResolverFor({{9, file.path()}}));
  EXPECT_TRUE(port.OpenPort(&owner, 9));
  EXPECT_TRUE(port.IsOpen());
  const auto boxes = owner.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, FormatFailureText("SetCommTimeouts()", SystemErrorText(ENOTTY), 9));
  EXPECT_EQ(boxes[0].caption, "Application Error");
  EXPECT_EQ(boxes[0].icon, BoxIcon::kError);
}

TEST(SerialPortOpen, DeviceWithoutPermissionKeepsTheCause) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
  TempFile file;
  ASSERT_EQ(chmod(file.path().c_str(), 0), 0);
  RecordingOwner owner;
  CSerialPort port(ResolverFor({{4, file.path()}}));
  EXPECT_FALSE(port.OpenPort(&owner, 4));
  EXPECT_EQ(port.LastOpenError(), EACCES);
  EXPECT_TRUE(owner.Boxes().empty());
}

}  // namespace
}  // namespace veltrane
