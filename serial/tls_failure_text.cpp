/*
 * Turns a failed TLS handshake into the text every failed open shows: the verdict becomes a cause,
 * worded on the line after kPortInUseText.
 */
#include "serial/tls_failure_text.h"

#include "serial/open_failure_text.h"

namespace veltrane {

namespace {

// Joins the fixed first line, a line break, and OpenCauseText's wording for a PortError carrying
// only this cause.
std::string OpenText(PortCause cause) { return kPortInUseText + ("\n" + OpenCauseText(PortError{cause, 0})); }

}  // namespace

PortCause TlsOpenCause(TlsVerdict verdict) {
  switch (verdict) {
    case TlsVerdict::kUntrustedIssuer: return PortCause::kTlsUntrusted;
    case TlsVerdict::kNameMismatch: return PortCause::kTlsNameMismatch;
    case TlsVerdict::kExpired:
    case TlsVerdict::kNotYetValid: return PortCause::kTlsExpired;
    case TlsVerdict::kPinMismatch: return PortCause::kTlsPinMismatch;
    case TlsVerdict::kNotTls: return PortCause::kTlsNotTls;
    case TlsVerdict::kNone:
    case TlsVerdict::kFailed: break;
  }
  return PortCause::kTlsHandshakeFailed;
}

std::string TlsOpenFailureText(TlsVerdict verdict) { return OpenText(TlsOpenCause(verdict)); }

// A timeout has no verdict, so it names its cause directly.
std::string TlsHandshakeTimedOutText() { return OpenText(PortCause::kTlsHandshakeTimedOut); }

}  // namespace veltrane
