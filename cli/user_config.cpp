#include "cli/user_config.h"

#include <filesystem>

#include "common/user_config_dir.h"

namespace veltrane::cli {

std::string TakeUserConfigDir(CommandLine* cl, const std::string& dir) {
  if (!cl->userConfig) return {};
  if (const std::string failure = MakeUserConfigDir(dir); !failure.empty())
    return u8"无法使用配置目录（" + failure + u8"）（未发送任何数据）";
  const std::filesystem::path name = std::filesystem::u8path(cl->from.value_or("config.ini"));
  // An absolute --from names its file wherever it lies.
  cl->from = (std::filesystem::u8path(dir) / name).u8string();
  return {};
}

}  // namespace veltrane::cli
