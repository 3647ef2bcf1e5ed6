// What the user is told when a port does not open: "串口已被占用", and for
// causes other than "in use" a second line that names the real cause in
// Chinese (see OpenCauseText).
#pragma once

#include <string>

#include "serial/port_cause.h"

namespace veltrane {

extern const char kPortInUseText[];  // "串口已被占用"

// The window's box for a failed open (CSerialPort::LastOpenError).
std::string PortOpenFailureText(const PortError& error);

}  // namespace veltrane
