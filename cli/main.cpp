// veltrane-cli: the command-line tool for provisioning and diagnosing
// readers and cards; the same core as the window, without a window.
#include <string>
#include <vector>

#include "cli/run_command.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  using namespace veltrane::cli;
  PrepareConsole();
  return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
