#include "common/user_config_dir.h"

#include <filesystem>
#include <system_error>

namespace veltrane {

// What the user reads first is what went wrong in Chinese; the system's own
// words follow as a detail.
std::string UserConfigDirCause(const std::error_code& error) {
  std::string words;
  if (error == std::errc::file_exists || error == std::errc::not_a_directory)
    words = u8"该位置已有同名的文件或失效的链接，不是目录";
  else if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    words = u8"没有写入权限";
  else if (error == std::errc::read_only_file_system)
    words = u8"文件系统是只读的";
  else if (error == std::errc::no_space_on_device)
    words = u8"磁盘已满";
  else if (error == std::errc::filename_too_long)
    words = u8"路径太长";
  else
    words = u8"系统错误（错误号 " + std::to_string(error.value()) + u8"）";
  return words + u8"（" + error.message() + u8"）";
}

std::string MakeUserConfigDir(const std::string& dir) {
  if (dir.empty()) return u8"找不到用户的主目录";
  std::error_code error;
  const std::filesystem::path path = std::filesystem::u8path(dir);
  std::filesystem::create_directories(path, error);
  // create_directories answers without an error when the name is taken by
  // something that is not a directory on some library versions.
  if (!error && !std::filesystem::is_directory(path, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  if (error) return dir + u8"：" + UserConfigDirCause(error);
  return {};
}

}  // namespace veltrane
