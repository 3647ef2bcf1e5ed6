// Windows: console control events become requests to stop, as SIGINT,
// SIGTERM and SIGHUP are on Linux. The system calls the registered routine
// on a thread of its own for each event. Ctrl-C and Ctrl-Break return to
// the run, which ends what it is doing, gives its ports back and reports.
// The console's close (and log-off, shut-down) ends the process as soon as
// the routine returns, so the routine holds on until the process ends by
// its own exit; the system's limit for that (about 5 s) is longer than any
// port's close.
#include <windows.h>

#include <mutex>

#include "cli/console_control_win32.h"
#include "cli/interruption.h"

namespace veltrane::cli {

const char kStopRequests[] = u8"Ctrl-C、Ctrl-Break 或关闭控制台窗口";

namespace {

// The routine takes no context: the one run that listens is found here.
// Only the first Interruption made listens, and it stops listening before
// it is gone; the lock keeps a routine from calling into it meanwhile.
struct Listener {
  std::mutex mutex;
  Interruption* run = nullptr;
};

Listener& TheListener() {
  static Listener listener;
  return listener;
}

BOOL WINAPI ConsoleControlRoutine(DWORD event) {
  switch (OnConsoleControl(event)) {
    case ConsoleControlOutcome::kNotOurs:
      return FALSE;
    case ConsoleControlOutcome::kStopping:
      return TRUE;
    case ConsoleControlOutcome::kStoppingHoldOn:
      for (;;) Sleep(INFINITE);
  }
  return FALSE;
}

}  // namespace

ConsoleControlOutcome OnConsoleControl(DWORD event) {
  Listener& listener = TheListener();
  std::lock_guard<std::mutex> lock(listener.mutex);
  if (!listener.run) return ConsoleControlOutcome::kNotOurs;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      listener.run->Request();
      return ConsoleControlOutcome::kStopping;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      listener.run->Request();
      return ConsoleControlOutcome::kStoppingHoldOn;
    default:
      return ConsoleControlOutcome::kNotOurs;
  }
}

struct Interruption::Platform {
  bool listening = false;
};

Interruption::Interruption() : platform_(std::make_unique<Platform>()) {
  Listener& listener = TheListener();
  {
    std::lock_guard<std::mutex> lock(listener.mutex);
    if (listener.run) return;
    listener.run = this;
  }
  platform_->listening = true;
  // Without the routine (it cannot fail short of memory) the events keep
  // their default effect: the process ends and the system closes its ports.
  SetConsoleCtrlHandler(ConsoleControlRoutine, TRUE);
}

Interruption::~Interruption() {
  if (!platform_->listening) return;
  {
    // Waits for a routine that is requesting the stop right now.
    Listener& listener = TheListener();
    std::lock_guard<std::mutex> lock(listener.mutex);
    listener.run = nullptr;
  }
  // An event from now on has its usual effect: the ports are closed.
  SetConsoleCtrlHandler(ConsoleControlRoutine, FALSE);
}

}  // namespace veltrane::cli
