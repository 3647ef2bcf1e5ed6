// Console control events as requests to stop, through the path the
// registered routine takes (the events themselves are raised in
// cli_console_test, where a console of the test's own exists).
#include <gtest/gtest.h>

#include "cli/console_control_win32.h"
#include "cli/interruption.h"

namespace veltrane::cli {
namespace {

using Outcome = ConsoleControlOutcome;

TEST(ConsoleControl, EachEventStopsTheRunOnceAndOnlyTheCloseHoldsTheProcess) {
  const struct {
    DWORD event;
    Outcome outcome;
  } cases[] = {
      {CTRL_C_EVENT, Outcome::kStopping},
      {CTRL_BREAK_EVENT, Outcome::kStopping},
      {CTRL_CLOSE_EVENT, Outcome::kStoppingHoldOn},
      {CTRL_LOGOFF_EVENT, Outcome::kStoppingHoldOn},
      {CTRL_SHUTDOWN_EVENT, Outcome::kStoppingHoldOn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    Interruption run;
    int told = 0;
    const auto subscription = run.Subscribe([&] { ++told; });
    EXPECT_FALSE(run.Requested());
    EXPECT_EQ(OnConsoleControl(c.event), c.outcome);
    EXPECT_TRUE(run.Requested());
    // A second press changes nothing: the run is stopping already.
    EXPECT_EQ(OnConsoleControl(c.event), c.outcome);
    EXPECT_EQ(told, 1);
  }
}

TEST(ConsoleControl, WithoutARunListeningTheSystemsDefaultFollows) {
  EXPECT_EQ(OnConsoleControl(CTRL_C_EVENT), Outcome::kNotOurs);  // before the run
  {
    Interruption first;
    {
      // Only the first one listens, for the whole run.
      Interruption second;
      EXPECT_EQ(OnConsoleControl(CTRL_BREAK_EVENT), Outcome::kStopping);
      EXPECT_FALSE(second.Requested());
    }
    EXPECT_TRUE(first.Requested());
  }
  // After the run the ports are closed: the event ends the process as usual.
  EXPECT_EQ(OnConsoleControl(CTRL_CLOSE_EVENT), Outcome::kNotOurs);
  EXPECT_EQ(OnConsoleControl(CTRL_C_EVENT), Outcome::kNotOurs);
}

}  // namespace
}  // namespace veltrane::cli
