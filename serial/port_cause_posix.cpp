// errno values as causes. What a device server answers (COM-PORT refused,
// another line, a flood) and a URL that is none are causes from the start:
// no errno stands in for them.
#include <cerrno>

#include "serial/port_cause.h"

namespace veltrane {

const char kSystemCodeWord[] = u8"错误号";

PortError OpenError(int code) {
  switch (code) {
    case 0:
    case EBUSY:
    case EWOULDBLOCK:
      return {PortCause::kInUse, code};
    case EACCES:
    case EPERM:
      return {PortCause::kAccessDenied, code};
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return {PortCause::kNoDevice, code};
    // A regular file, a directory, a named pipe or /dev/null.
    case ENOTTY:
    case EISDIR:
    case ENOTDIR:
    case EINVAL:
      return {PortCause::kNotSerial, code};
    case ECONNREFUSED:
      return {PortCause::kConnectionRefused, code};
    case ETIMEDOUT:
      return {PortCause::kTimedOut, code};
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
      return {PortCause::kUnreachable, code};
    case EADDRNOTAVAIL:
      return {PortCause::kHostNotFound, code};
    case ETIME:  // the look-up of the host name, abandoned at the open's limit
      return {PortCause::kLookUpTimedOut, code};
    default:
      return {PortCause::kSystem, code};
  }
}

PortError LineError(int code) {
  switch (code) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
      return {PortCause::kDisconnected, code};
    // A reader behind a device server: the connection is its line.
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    case EPIPE:
      return {PortCause::kConnectionLost, code};
    // The line's negotiation with the server, which has what is left of the
    // open's 3 s.
    case ETIMEDOUT:
      return {PortCause::kTimedOut, code};
    case ENOTTY:
    case EINVAL:
      return {PortCause::kNotSerial, code};
    case EAGAIN:
      return {PortCause::kBusy, code};
    case EACCES:
    case EPERM:
      return {PortCause::kAccessDenied, code};
    default:
      return {PortCause::kSystem, code};
  }
}

}  // namespace veltrane
