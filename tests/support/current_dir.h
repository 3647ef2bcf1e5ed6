// The working directory of a test, where the tool looks for config.ini.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace veltrane::test {

// Makes `dir` the working directory for as long as it lives, then goes back
// to the one before.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& dir);  // aborts the test program when it cannot
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::string previous_;
};

// A fresh directory that is the working directory while it lives; left
// before it is removed.
class TempWorkDir : public TempDir {
 public:
  TempWorkDir() : enter_(path()) {}

 private:
  ScopedCurrentDir enter_;
};

}  // namespace veltrane::test
