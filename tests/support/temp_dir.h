// A fresh directory for one test, removed with everything in it when the
// object goes.
#pragma once

#include <string>

namespace veltrane::test {

class TempDir {
 public:
  TempDir();  // aborts the test program when no directory can be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace veltrane::test
