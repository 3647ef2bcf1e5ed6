// What a console control event (Ctrl-C, Ctrl-Break, the console window
// closed, the user logging off, the system shutting down) does while the
// tool runs: the routine registered with SetConsoleCtrlHandler asks this,
// and tests ask it directly (a console event cannot be raised reliably in
// every test environment).
#pragma once

#include <windows.h>

namespace veltrane::cli {

enum class ConsoleControlOutcome {
  // No run is listening (before the arguments are read, or after the ports
  // were given back): the system's default follows, which ends the process.
  kNotOurs,
  // A stop was requested; the process goes on, ends what it was doing and
  // reports with status 8.
  kStopping,
  // A stop was requested, but the system ends the process once the routine
  // returns (the console closed, log-off, shut-down): the routine must not
  // return, so that the run gives its ports back and reports first and the
  // process ends by its own exit (or by the system's own time limit).
  kStoppingHoldOn,
};

ConsoleControlOutcome OnConsoleControl(DWORD event);

}  // namespace veltrane::cli
