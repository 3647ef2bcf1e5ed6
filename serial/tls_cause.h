// A +tls URL's handshake that failed, as the cause of a failed open
// (serial/port_cause.h), which each face words in its own way.
#pragma once

#include "serial/port_cause.h"
#include "serial/tls_stage.h"

namespace veltrane {

PortCause TlsOpenCause(TlsVerdict verdict);

}  // namespace veltrane
