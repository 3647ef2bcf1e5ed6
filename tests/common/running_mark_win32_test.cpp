// The mark the setup program looks for: there while a copy of the tool runs,
// gone when the last one ends, and no obstacle to a second copy.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "common/running_mark.h"

namespace veltrane {
namespace {

// As the setup program asks (OpenMutex with SYNCHRONIZE).
bool MarkSeen() {
  const HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, kRunningMarkName);
  if (!h) return false;
  CloseHandle(h);
  return true;
}

TEST(RunningMark, SeenWhileAnyCopyRuns) {
  EXPECT_FALSE(MarkSeen());
  std::optional<RunningMark> first(std::in_place);
  EXPECT_TRUE(MarkSeen());
  {
    const RunningMark second;  // two copies at once are allowed
    EXPECT_TRUE(MarkSeen());
  }
  EXPECT_TRUE(MarkSeen());
  first.reset();
  EXPECT_FALSE(MarkSeen());
}

}  // namespace
}  // namespace veltrane
