#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::test {

struct ProcessResult {
  bool exited = false;  // false: killed by a signal or timed out
  int status = -1;      // exit status when exited
  std::string out;
  std::string err;
};

// Runs `exe` with `args` in `cwd`. `env` changes the inherited environment:
// a value sets the variable, nullopt removes it. Killed after a generous
// timeout so a hang fails the test instead of stalling it.
ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                         const std::map<std::string, std::optional<std::string>>& env = {});

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace veltrane::test
