// GetLastError() and WSAGetLastError() codes as causes. What a device server
// answers and a URL that is none are causes from the start: no code stands
// in for them.
#include <winsock2.h>
#include <windows.h>

#include "serial/port_cause.h"

namespace veltrane {

const char kSystemCodeWord[] = u8"错误码";

PortError OpenError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_SUCCESS:
    case ERROR_ACCESS_DENIED:  // what Windows answers for a port another program holds
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return {PortCause::kInUse, code};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
      return {PortCause::kNoDevice, code};
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return {PortCause::kNotSerial, code};
    case WSAECONNREFUSED:
      return {PortCause::kConnectionRefused, code};
    case WSAETIMEDOUT:
      return {PortCause::kTimedOut, code};
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAENETDOWN:
      return {PortCause::kUnreachable, code};
    case WSAEADDRNOTAVAIL:
      return {PortCause::kHostNotFound, code};
    case ERROR_TIMEOUT:  // the look-up of the host name, abandoned at the open's limit
      return {PortCause::kLookUpTimedOut, code};
    default:
      return {PortCause::kSystem, code};
  }
}

PortError LineError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
      return {PortCause::kDisconnected, code};
    // A reader behind a device server: the connection is its line.
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
      return {PortCause::kConnectionLost, code};
    // The line's negotiation with the server, which has what is left of the
    // open's 3 s.
    case WSAETIMEDOUT:
      return {PortCause::kTimedOut, code};
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return {PortCause::kNotSerial, code};
    case ERROR_ACCESS_DENIED:
      return {PortCause::kAccessDenied, code};
    default:
      return {PortCause::kSystem, code};
  }
}

}  // namespace veltrane
