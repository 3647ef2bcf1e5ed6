/*
 * Checks how each Windows or Winsock error code becomes a port cause, once when the port is opened
 * and once on an already open line, and that the raw code stays with the result. Winsock and Win32
 * codes both go into the same two functions as plain ints.
 */
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include "serial/port_cause.h"

namespace veltrane {
namespace {

// Windows answers ERROR_ACCESS_DENIED for a port another program holds: at
// the open it is "in use", never a lack of rights.
TEST(PortCauseWin32, MapsCodesAtTheOpenAndOnTheLine) {
  // Each row pairs one code with the cause expected from OpenError and from LineError. The same
  // code can mean kInUse at the open yet kAccessDenied or kSystem on the line.
  const struct {
    DWORD code;
    PortCause open;
    PortCause line;
  } cases[] = {
      {ERROR_ACCESS_DENIED, PortCause::kInUse, PortCause::kAccessDenied},
      {ERROR_SHARING_VIOLATION, PortCause::kInUse, PortCause::kSystem},
      {ERROR_FILE_NOT_FOUND, PortCause::kNoDevice, PortCause::kSystem},
      {ERROR_DEV_NOT_EXIST, PortCause::kNoDevice, PortCause::kSystem},
      {ERROR_INVALID_NAME, PortCause::kNotSerial, PortCause::kSystem},
      {ERROR_NOT_SUPPORTED, PortCause::kNotSerial, PortCause::kNotSerial},
      {ERROR_DEVICE_NOT_CONNECTED, PortCause::kSystem, PortCause::kDisconnected},
      {ERROR_OPERATION_ABORTED, PortCause::kSystem, PortCause::kDisconnected},
      {ERROR_INVALID_HANDLE, PortCause::kSystem, PortCause::kDisconnected},
      {WSAECONNREFUSED, PortCause::kConnectionRefused, PortCause::kSystem},
      {WSAETIMEDOUT, PortCause::kTimedOut, PortCause::kTimedOut},
      {WSAEHOSTUNREACH, PortCause::kUnreachable, PortCause::kSystem},
      {WSAECONNRESET, PortCause::kSystem, PortCause::kConnectionLost},
      {ERROR_NOT_ENOUGH_MEMORY, PortCause::kSystem, PortCause::kSystem},
  };
  for (const auto& c : cases) {
    // Tags any failing expectation with the code of the row that produced it.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(OpenError(static_cast<int>(c.code)).cause, c.open);
    EXPECT_EQ(LineError(static_cast<int>(c.code)).cause, c.line);
    EXPECT_EQ(OpenError(static_cast<int>(c.code)).system, static_cast<int>(c.code));
  }
}

}  // namespace
}  // namespace veltrane
