#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "cli/reader_identity.h"

namespace veltrane::cli {

std::string LocalDeviceKey(const std::string& path) {
  // stat follows the alias's link: every name of a device has its number.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
    return "dev:" + std::to_string(static_cast<unsigned long long>(st.st_rdev));
  // Not a device (it fails at its open): its one path, links resolved.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return "path:" + (real ? std::string(real.get()) : path);
}

}  // namespace veltrane::cli
