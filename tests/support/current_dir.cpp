/*
 * Makes a directory the process's working directory for one scope and restores the old one when
 * the object goes; failing to enter it aborts the test program.
 */
#include "tests/support/current_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace veltrane::test {

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) {
  std::error_code error;
  previous_ = std::filesystem::current_path(error).string();
  // Entering is skipped when the current directory could not be read, and both failures abort.
  if (!error) std::filesystem::current_path(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot enter %s: %s\n", dir.c_str(), error.message().c_str());
    std::abort();
  }
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  // A failure to go back is ignored, so the destructor never aborts.
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace veltrane::test
