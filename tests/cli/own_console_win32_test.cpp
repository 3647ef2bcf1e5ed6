// A double click in Explorer gives the tool a console of its own: only then,
// and only with no arguments, does it show its usage and wait for a key.
#include <gtest/gtest.h>

#include "cli/own_console_win32.h"

namespace veltrane::cli {
namespace {

TEST(OwnConsole, OnlyAnArgumentlessStartOnItsOwnConsoleWaits) {
  const struct {
    unsigned long processes;
    std::size_t arguments;
    bool waits;
  } cases[] = {
      {1, 0, true},    // Explorer: the console is this process's alone
      {2, 0, false},   // started from cmd.exe or PowerShell: their console
      {1, 1, false},   // a shortcut with a command: it runs as asked
      {0, 0, false},   // no answer (Wine): perhaps a script's console
      {3, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.processes << " processes, " << c.arguments << " arguments");
    EXPECT_EQ(ShowsHelpAndWaits(c.processes, c.arguments), c.waits);
  }
}

}  // namespace
}  // namespace veltrane::cli
