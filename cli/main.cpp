// veltrane-cli: the command-line tool for provisioning and diagnosing
// readers and cards; the same core as the window, without a window.
#include "cli/console_session.h"
#include "cli/run_command.h"
#include "common/running_mark.h"

int main(int argc, char** argv) {
  using namespace veltrane::cli;
  // The setup program and the uninstaller wait while a copy runs.
  const veltrane::RunningMark running;
  const ConsoleSession console(argc, argv);
  return RunCommandLine(console);
}
