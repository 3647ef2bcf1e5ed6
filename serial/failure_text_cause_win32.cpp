#include <windows.h>

#include <string>

#include "serial/failure_text_cause.h"

namespace veltrane {

std::string OpenFailureCause(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_SUCCESS:
    case ERROR_ACCESS_DENIED:  // what Windows answers for a port another program holds
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
      return u8"该串口设备不存在（未选择串口，或设备已拔出）。";
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return u8"该设备不是串口。";
    default:
      return u8"打开串口时发生系统错误（错误码 " + std::to_string(error) + u8"）。";
  }
}

}  // namespace veltrane
