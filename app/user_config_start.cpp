#include "app/user_config_start.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/user_config_dir.h"

namespace veltrane {

const char kUserConfigOption[] = "--user-config";

std::string EnterUserConfigDirIfAsked(int& argc, char** argv, const std::string& dir) {
  bool asked = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kUserConfigOption) == 0)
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
  if (error) return dir + ": " + error.message();
  return {};
}

void EnterUserConfigDirIfAsked(int& argc, char** argv) {
  const std::string failure = EnterUserConfigDirIfAsked(argc, argv, UserConfigDir());
  if (!failure.empty())
    std::fprintf(stderr, u8"无法使用配置目录（%s），config.ini 保存在当前目录\n", failure.c_str());
}

}  // namespace veltrane
