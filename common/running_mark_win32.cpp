#include <windows.h>

#include "common/running_mark.h"

namespace veltrane {

// In the global namespace, so that a setup program run by another user
// (an administrator) sees a copy running in this user's session.
const wchar_t kRunningMarkName[] = L"Global\\Veltrane.Running";

struct RunningMark::Held {
  HANDLE mutex = nullptr;
};

// Never waited for: the handle alone is the mark. When it cannot be made the
// tool runs all the same (the setup program then cannot see it).
RunningMark::RunningMark() : held_(std::make_unique<Held>()) {
  held_->mutex = ::CreateMutexW(nullptr, FALSE, kRunningMarkName);
}

RunningMark::~RunningMark() {
  if (held_->mutex) ::CloseHandle(held_->mutex);
}

}  // namespace veltrane
