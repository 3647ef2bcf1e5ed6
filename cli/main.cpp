// veltrane-cli: the command-line tool for provisioning and diagnosing
// readers and cards; the same core as the window, without a window.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/card_commands.h"
#include "cli/command_line.h"
#include "cli/device_commands.h"
#include "cli/ports_command.h"
#include "cli/terminal.h"
#include "cli/usage_text.h"

int main(int argc, char** argv) {
  using namespace veltrane::cli;
  const ConsoleSession console(argc, argv);
  const std::vector<std::string>& args = console.Arguments();
  CommandLine commandLine;
  std::string error;
  if (!ParseCommandLine(args, &commandLine, &error)) {
    std::fprintf(stderr, u8"veltrane-cli：%s\n请运行 veltrane-cli --help 查看用法。\n", error.c_str());
    return kExitUsage;
  }
  if (commandLine.help) {
    std::fputs(kUsageText, stdout);
    return kExitOk;
  }
  if (commandLine.version) {
    std::fputs(kVersionText, stdout);
    return kExitOk;
  }

  Streams streams;
  streams.progress = console.IsTerminal(stderr);
  switch (commandLine.command) {
    case Command::kPorts:
      return RunPortsCommand(commandLine, streams);
    case Command::kRead:
    case Command::kWrite:
      return RunDeviceCommand(commandLine, streams);
    case Command::kCardInit:
    case Command::kCardRead:
      return RunCardCommand(commandLine, streams);
    case Command::kNone:
      break;
  }
  return kExitUsage;
}
