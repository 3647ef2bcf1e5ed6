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
      return u8"该设备不是串口设备。";
    default:
      return u8"打开串口时发生系统错误（错误码 " + std::to_string(error) + u8"）。";
  }
}

std::string LineFailureCause(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
      return u8"设备已断开";
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return u8"该设备不是串口设备，或不支持串口设置";
    case ERROR_ACCESS_DENIED:
      return u8"没有访问该串口的权限";
    default:
      return u8"系统错误（错误码 " + std::to_string(error) + u8"）";
  }
}

}  // namespace veltrane
