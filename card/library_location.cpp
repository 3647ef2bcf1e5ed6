/*
 * On Linux, finds the executable through /proc/self/exe and returns the file's path beside it when
 * that file exists. In any other case, a lookup error included, it returns the bare name.
 */
#include "card/library_location.h"

#include <filesystem>
#include <system_error>

namespace veltrane {

std::string LibraryBesideExecutable(const std::string& fileName) {
#if defined(__linux__)
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fileName;
  const std::filesystem::path beside = self.parent_path() / fileName;
  // An error while checking counts as the file not being there.
  if (std::filesystem::is_regular_file(beside, error)) return beside.string();
#endif
  // Windows searches the executable's directory first by itself.
  return fileName;
}

}  // namespace veltrane
