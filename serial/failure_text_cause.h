// Why a serial port could not be opened, in the user's language: the second
// line of the "串口已被占用" box.
#pragma once

#include <string>

namespace veltrane {

// The cause of a failed open from its error code (errno on POSIX,
// GetLastError() on Windows). Empty when the device is held by another
// program: the first line says that already.
std::string OpenFailureCause(int error);

}  // namespace veltrane
