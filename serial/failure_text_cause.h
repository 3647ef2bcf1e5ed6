// Why a serial port could not be opened, in the user's language: the second
// line of the "串口已被占用" box.
#pragma once

#include <string>

namespace veltrane {

// The cause of a failed open from its error code (errno on POSIX,
// GetLastError() on Windows). Empty when the device is held by another
// program: the first line says that already.
std::string OpenFailureCause(int error);

// Why an open line failed (a read, a write, a setting), from the same kind of
// code, in a few Chinese words: "设备已断开" rather than the system's
// "Input/output error".
std::string LineFailureCause(int error);

}  // namespace veltrane
