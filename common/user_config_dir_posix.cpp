
/*
 * An absolute XDG_CONFIG_HOME comes first, then a non-empty HOME, then the password database's
 * home directory for the current user.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/user_config_dir.h"

namespace veltrane {

const char kUserConfigDirText[] = u8"$XDG_CONFIG_HOME/veltrane 或 ~/.config/veltrane";

std::string UserConfigDir() {
  // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return std::string(config) + "/veltrane";
  }
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] != '\0') {
    home = env;
  } else {
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The entry's strings must fit in 16384 bytes; if they do not, getpwuid_r fails and the home
    // stays empty.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] != '\0') {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return {};
  // Dropping one trailing slash turns "/home/u/" into "/home/u/.config/veltrane" without a doubled
  // slash.
  if (home.back() == '/') home.pop_back();
  return home + "/.config/veltrane";
}

}  // namespace veltrane
