#include "serial/open_failure_text.h"

#include <cerrno>
#include <cstring>

namespace veltrane {

const char kPortInUseText[] = u8"串口已被占用";

std::string PortOpenFailureText(int error) {
  std::string text = kPortInUseText;
  switch (error) {
    case 0:
    case EBUSY:
      // In use by another program: the text says it already.
      break;
    case EACCES:
    case EPERM:
      text += u8"\n没有访问该串口的权限：当前用户需要加入设备所属的用户组（例如 dialout），然后重新登录。";
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      text += u8"\n该串口设备不存在（未选择串口，或设备已拔出）。";
      break;
    default:
      text += "\n" + std::string(std::strerror(error));
      break;
  }
  return text;
}

}  // namespace veltrane
