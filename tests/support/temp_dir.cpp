#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace veltrane::test {

TempDir::TempDir() {
  namespace fs = std::filesystem;
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  // create_directory reports whether it made the directory, so a name that
  // another process took in the meantime is never shared.
  for (int attempt = 0; !error && attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "veltrane-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const fs::path candidate = base / name;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  std::fprintf(stderr, "no temporary directory: %s\n", error.message().c_str());
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace veltrane::test
