#include "app/user_config_start.h"

#include <cstring>
#include <filesystem>
#include <system_error>


namespace veltrane {

namespace {

// What the user reads first is what went wrong in Chinese; the system's own
// words follow as a detail.
std::string CauseOf(const std::error_code& error) {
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

}  // namespace

const char kUserConfigOption[] = "--user-config";

std::string EnterUserConfigDirIfAsked(int& argc, char** argv, const std::string& dir) {
  bool asked = false, options = true;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    // After "--" every word is kept as it is, this option's name included.
    if (options && std::strcmp(argv[i], "--") == 0) options = false;
    if (options && std::strcmp(argv[i], kUserConfigOption) == 0)
      asked = true;
    else
      argv[kept++] = argv[i];
  }
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  if (!asked) return {};
  if (dir.empty()) return u8"找不到用户的主目录";
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::u8path(dir), error);
  if (!error) std::filesystem::current_path(std::filesystem::u8path(dir), error);
  if (error) return dir + u8"：" + CauseOf(error);
  return {};
}

std::string UserConfigFailureText(const std::string& failure) {
  return u8"无法使用配置目录（" + failure + u8"）\n程序不会把 config.ini 保存到其他位置，即将退出。";
}

bool StartInUserConfigDirIfAsked(int& argc, char** argv, const std::string& dir, MessageBoxes& boxes) {
  const std::string failure = EnterUserConfigDirIfAsked(argc, argv, dir);
  if (failure.empty()) return true;
  boxes.Show(UserConfigFailureText(failure), "", BoxIcon::kError);
  return false;
}

}  // namespace veltrane
