// While the tool runs it holds a mark that its setup program and uninstaller
// look for: replacing or removing the program under a running copy would
// leave a mixed install, or an install folder nothing can remove any more.
// The mark stops nobody else: two copies of the tool may run at once.
// Windows: a named mutex, owned by no thread, that lives as long as some
// process holds a handle to it; elsewhere (packages replace files under a
// running program safely) nothing.
#pragma once

#include <memory>

namespace veltrane {

// Windows: the mutex's name; packaging/windows/veltrane.nsi spells it the
// same.
extern const wchar_t kRunningMarkName[];

class RunningMark {
 public:
  RunningMark();
  ~RunningMark();
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace veltrane
