/*
 * Maps a failed handshake's verdict to the open-failure cause the faces word; any verdict without
 * a cause of its own becomes a generic handshake failure.
 */
#include "serial/tls_cause.h"

namespace veltrane {

PortCause TlsOpenCause(TlsVerdict verdict) {
  switch (verdict) {
    case TlsVerdict::kUntrustedIssuer: return PortCause::kTlsUntrusted;
    case TlsVerdict::kNameMismatch: return PortCause::kTlsNameMismatch;
    // Expired and not-yet-valid certificates share one cause.
    case TlsVerdict::kExpired:
    case TlsVerdict::kNotYetValid: return PortCause::kTlsExpired;
    case TlsVerdict::kPinMismatch: return PortCause::kTlsPinMismatch;
    case TlsVerdict::kNotTls: return PortCause::kTlsNotTls;
    case TlsVerdict::kNone:
    case TlsVerdict::kFailed: break;
  }
  return PortCause::kTlsHandshakeFailed;
}

}  // namespace veltrane
