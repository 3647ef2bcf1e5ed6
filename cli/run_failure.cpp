#include "cli/run_failure.h"

#include "cli/device_commands.h"

namespace veltrane::cli {

Json CommandJson(Command command) {
  switch (command) {
    case Command::kPorts: return "ports";
    case Command::kRead: return "read";
    case Command::kWrite: return "write";
    case Command::kCardInit: return "card init";
    case Command::kCardRead: return "card read";
    case Command::kApply: return "apply";
    case Command::kNone: break;
  }
  return nullptr;
}

Json StatusJson(Command command, ExitStatus status, const std::string& message) {
  Json j = Json::object();
  j["command"] = CommandJson(command);
  j["status"] = StatusWord(status);
  j["exit_status"] = static_cast<int>(status);
  j["message"] = message;
  return j;
}

ExitStatus ReportFailure(Command command, ExitStatus status, const std::string& message, const Streams& io) {
  if (io.json)
    io.Out(DumpJson(StatusJson(command, status, message)) + "\n");
  else
    io.Err(message + "\n");
  return status;
}

}  // namespace veltrane::cli
