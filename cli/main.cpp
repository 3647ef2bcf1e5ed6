// veltrane-cli: the command-line tool for provisioning and diagnosing
// readers and cards; the same core as the window, without a window.
#include "cli/run_command.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  using namespace veltrane::cli;
  const ConsoleSession console(argc, argv);
  return RunCommandLine(console);
}
