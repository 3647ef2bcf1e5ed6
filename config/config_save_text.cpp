// The message shown when config.ini cannot be saved: the same wording on
// every platform, the cause in the user's language.
#include <string>

#include "config/config_file.h"

namespace veltrane {

std::string ConfigSaveFailureText(const FileStatus& status) {
  std::string text = u8"无法保存 config.ini：";
  switch (status.error) {
    case FileError::kNone:
      return {};
    case FileError::kNotFound:
      return text + u8"所在的目录不存在";
    case FileError::kNoPermission:
      return text + u8"没有写入权限";
    case FileError::kNotRegular:
      return text + u8"它不是普通文件（可能是目录或设备）";
    case FileError::kReadOnly:
      return text + u8"文件或磁盘是只读的";
    case FileError::kNoSpace:
      return text + u8"磁盘空间不足";
    case FileError::kUnreadable:
      return text + u8"没有读取权限，无法保留文件原有的内容";
    case FileError::kOther:
      break;
  }
  return text + u8"系统错误（错误码 " + std::to_string(status.code) + u8"）";
}

}  // namespace veltrane
