// What the user is told when a +tls URL's open fails in its handshake:
// "串口已被占用" with the cause on its second line, like every failed open.
#pragma once

#include <string>

#include "serial/tls_stage.h"

namespace veltrane {

std::string TlsOpenFailureText(TlsVerdict verdict);
// The handshake did not end within the open's limit.
std::string TlsHandshakeTimedOutText();

}  // namespace veltrane
