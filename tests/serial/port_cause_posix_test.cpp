#include <gtest/gtest.h>

#include <cerrno>

#include "serial/port_cause.h"

namespace veltrane {
namespace {

// The same errno means one thing at the open and another on an open line: a
// missing device at the open was unplugged from a line.
TEST(PortCausePosix, MapsErrnoAtTheOpenAndOnTheLine) {
  const struct {
    int code;
    PortCause open;
    PortCause line;
  } cases[] = {
      {EBUSY, PortCause::kInUse, PortCause::kSystem},
      {EAGAIN, PortCause::kInUse, PortCause::kBusy},
      {EACCES, PortCause::kAccessDenied, PortCause::kAccessDenied},
      {EPERM, PortCause::kAccessDenied, PortCause::kAccessDenied},
      {ENOENT, PortCause::kNoDevice, PortCause::kSystem},
      {ENXIO, PortCause::kNoDevice, PortCause::kDisconnected},
      {ENODEV, PortCause::kNoDevice, PortCause::kDisconnected},
      {EIO, PortCause::kSystem, PortCause::kDisconnected},
      {EBADF, PortCause::kSystem, PortCause::kDisconnected},
      {ENOTTY, PortCause::kNotSerial, PortCause::kNotSerial},
      {EISDIR, PortCause::kNotSerial, PortCause::kSystem},
      {EINVAL, PortCause::kNotSerial, PortCause::kNotSerial},
      {ECONNREFUSED, PortCause::kConnectionRefused, PortCause::kSystem},
      {ETIMEDOUT, PortCause::kTimedOut, PortCause::kTimedOut},
      {EHOSTUNREACH, PortCause::kUnreachable, PortCause::kSystem},
      {ENETDOWN, PortCause::kUnreachable, PortCause::kSystem},
      {ECONNRESET, PortCause::kSystem, PortCause::kConnectionLost},
      {EPIPE, PortCause::kSystem, PortCause::kConnectionLost},
      {ENOMEM, PortCause::kSystem, PortCause::kSystem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(OpenError(c.code).cause, c.open);
    EXPECT_EQ(LineError(c.code).cause, c.line);
    // The code stays with the cause, for the system's own text.
    EXPECT_EQ(OpenError(c.code).system, c.code);
    EXPECT_EQ(LineError(c.code).system, c.code);
  }
}

}  // namespace
}  // namespace veltrane
