// A +tls URL's handshake that failed, as a cause (serial/port_cause.h), and
// as the user is told it: "串口已被占用" with the cause on its second line,
// like every failed open.
#pragma once

#include <string>

#include "serial/port_cause.h"
#include "serial/tls_stage.h"

namespace veltrane {

PortCause TlsOpenCause(TlsVerdict verdict);

std::string TlsOpenFailureText(TlsVerdict verdict);
// The handshake did not end within the open's limit.
std::string TlsHandshakeTimedOutText();

}  // namespace veltrane
