#include "cli/run_command.h"

#include <algorithm>
#include <string>

#include "cli/apply_command.h"
#include "cli/card_commands.h"
#include "cli/card_session.h"
#include "cli/command_line.h"
#include "cli/console_session.h"
#include "cli/device_commands.h"
#include "cli/interruption.h"
#include "cli/json_envelope.h"
#include "cli/json_writer.h"
#include "cli/ports_command.h"
#include "cli/printable_text.h"
#include "cli/usage_text.h"
#include "cli/user_config.h"
#include "common/user_config_dir.h"

namespace veltrane::cli {

namespace {

ExitStatus RunCommand(const std::vector<std::string>& args, const Streams& io) {
  CommandLine commandLine;
  std::string error;
  if (!ParseCommandLine(args, &commandLine, &error)) {
    // The command is named even when its line could not be read whole; a
    // card batch's object has its list of cards.
    const bool batch = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return a == "--count" || a.rfind("--count=", 0) == 0;
    });
    if (io.json) return ReportFailure(commandLine.command, kExitUsage, error, io, batch);
    // The fault quotes the user's own words; one of them holding a line
    // break must not make it two faults to whoever reads the lines.
    io.Err(u8"veltrane-cli：" + Printable(error) + u8"\n请运行 veltrane-cli --help 查看用法。\n");
    return kExitUsage;
  }
  if (commandLine.help || commandLine.version) {
    const std::string text = commandLine.help ? UsageText() : kVersionText;
    // Even the usage comes as the one object a --json run promises.
    io.Out(io.json ? DumpJson(StatusJson(commandLine.command, kExitOk, text)) + "\n" : text);
    return kExitOk;
  }
  // Nothing is read or sent when the user's configuration directory cannot
  // be used: the tool never falls back to a config.ini found elsewhere.
  if (const std::string failure = TakeUserConfigDir(&commandLine, UserConfigDir()); !failure.empty()) {
    if (io.json) return ReportFailure(commandLine.command, kExitUsage, failure, io, commandLine.count.has_value());
    io.Err(u8"veltrane-cli：" + Printable(failure) + "\n");
    return kExitUsage;
  }
  switch (commandLine.command) {
    case Command::kPorts:
      return RunPortsCommand(commandLine, io);
    case Command::kRead:
    case Command::kWrite:
      return RunDeviceCommand(commandLine, io);
    case Command::kCardInit:
    case Command::kCardRead:
      return RunCardCommand(commandLine, io);
    case Command::kApply:
      return RunApplyCommand(commandLine, io);
    case Command::kNone:
      break;
  }
  return kExitUsage;
}

}  // namespace

int RunCommandLine(const ConsoleSession& console) {
  const std::vector<std::string>& args = console.Arguments();
  // The tool's own worker for the card issuer's library (card_session.h).
  if (!args.empty() && args[0] == kCardWorkerOption) return RunCardWorker(args);
  OutputCheck check;
  Streams io;
  io.check = &check;
  // Before anything is opened: a closed standard stream would hand its
  // number to the next file opened (a serial port), and results would be
  // written into the device.
  GuardStandardStreams(check);
  io.progress = console.IsTerminal(io.err);
  // --json asks for an object even when the rest of the line cannot be read.
  io.json = std::find(args.begin(), args.end(), "--json") != args.end();
  Interruption interruption;
  io.interruption = &interruption;
  if (console.StartedOnItsOwnConsole()) {
    io.Out(UsageText() + u8"\n按任意键关闭本窗口……\n");
    console.WaitForKey();
    return FinishOutput(kExitOk, io);
  }
  const ExitStatus status = RunCommand(args, io);
  return FinishOutput(status, io);
}

}  // namespace veltrane::cli
