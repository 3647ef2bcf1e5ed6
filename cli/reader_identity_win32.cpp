#include <algorithm>
#include <cctype>

#include "cli/reader_identity.h"

namespace veltrane::cli {

std::string LocalDeviceKey(const std::string& path) {
  // "\\.\COM5", "com5" and "COM5" are one port: the name without the
  // device prefix, in capitals.
  std::string name = path;
  const std::string prefix = "\\\\.\\";
  if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return "com:" + name;
}

}  // namespace veltrane::cli
