#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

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

}  // namespace veltrane::test
