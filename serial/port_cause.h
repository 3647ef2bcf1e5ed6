// Why a port failed, as a value: a small set of causes that every face words
// in its own way, plus the system's own code behind the cause (for the
// system's text, which the window's failure box and the command-line tool
// show as a detail). Each platform maps its own codes to a cause in
// port_cause_<platform>.cpp; the Chinese words for a cause are written once,
// in port_cause_text.cpp.
#pragma once

#include <string>

namespace veltrane {

enum class PortCause {
  kSystem,        // any other system error: only its code tells
  kInUse,         // another program holds the device
  kAccessDenied,  // the user may not open the device
  kNoDevice,      // no device by that name (none chosen, or unplugged)
  kNotSerial,     // the device is no serial line, or takes no line settings
  kDisconnected,  // an open device went away
  kBusy,          // the device cannot take the request now
  kCancelled,     // the open was given up: its owner left

  // A reader behind a device server.
  kBadAddress,         // the port's URL is no valid tcp:// or rfc2217:// URL
  kHostNotFound,       // the host name has no address
  kLookUpTimedOut,     // the host's look-up did not end within the open's limit
  kUnreachable,        // no route to the server
  kConnectionRefused,  // nothing accepts connections at that address
  kTimedOut,           // the server did not accept, or did not answer, in time
  kConnectionLost,     // the connection, which is the reader's line, broke
  kComPortRefused,     // the server declined the serial settings (COM-PORT)
  kWrongLine,          // the server set another line than asked
  kFlooded,            // the server kept sending while the line was being set

  // A device server reached over TLS.
  kTlsUntrusted,           // unknown issuer, or self-signed and not trusted
  kTlsNameMismatch,        // the certificate names another host
  kTlsExpired,             // expired or not yet valid
  kTlsPinMismatch,         // not the certificate whose fingerprint was given
  kTlsNotTls,              // the server answered in plain text
  kTlsHandshakeTimedOut,   // the handshake did not end within the open's limit
  kTlsTrustUnusable,       // the certificates to check the server by could not be loaded
  kTlsHandshakeFailed,     // any other handshake failure (kept last)
};

// A cause and the system code behind it: errno on POSIX, GetLastError() or
// WSAGetLastError() codes on Windows; 0 when the cause is no system error
// (an answer a device server gave, a URL that is not one).
struct PortError {
  PortCause cause = PortCause::kSystem;
  int system = 0;
};

inline bool operator==(const PortError& a, const PortError& b) {
  return a.cause == b.cause && a.system == b.system;
}
inline bool operator!=(const PortError& a, const PortError& b) { return !(a == b); }

// Whether a system call failed (its code has the system's own text), rather
// than a device server answering what the port cannot use.
inline bool HasSystemCode(const PortError& error) {
  return error.system != 0 || error.cause == PortCause::kSystem;
}

// The platform's code for a failed open, or for a failure of an open line,
// as a cause. The same code may mean different things in the two places (a
// device missing at the open has been unplugged from an open line).
PortError OpenError(int systemCode);
PortError LineError(int systemCode);

// Why the open failed, in a Chinese sentence: the second line under
// "串口已被占用". Empty for kInUse: the first line says that already.
std::string OpenCauseText(const PortError& error);
// Why an open line failed, in a few Chinese words ("设备已断开" rather than
// the system's "Input/output error").
std::string LineCauseText(const PortError& error);

// What the platform calls its error codes in a text ("错误号" for errno,
// "错误码" for Windows' codes).
extern const char kSystemCodeWord[];

}  // namespace veltrane
