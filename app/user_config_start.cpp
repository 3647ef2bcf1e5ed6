/*
 * Handles --user-config before the toolkit starts: EnterUserConfigDirIfAsked strips every
 * occurrence of the option from argv in place, then creates and enters the directory.
 * StartInUserConfigDirIfAsked turns its failure text into an error box. It must run before
 * wxEntry, so that the toolkit only sees the shortened argv.
 */
#include "app/user_config_start.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/user_config_dir.h"

namespace veltrane {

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
  // Keeps argv null-terminated at its new end; e.g. {veltrane, --user-config, x} with argc 3
  // becomes {veltrane, x}, argc 2, argv[2] null.
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  if (!asked) return {};
  if (std::string failure = MakeUserConfigDir(dir); !failure.empty()) return failure;
  std::error_code error;
  std::filesystem::current_path(std::filesystem::u8path(dir), error);
  if (error) return dir + u8"：" + UserConfigDirCause(error);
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
