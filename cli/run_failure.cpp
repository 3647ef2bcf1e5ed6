/*
 * Builds the one JSON object a --json run prints when a command fails or only shows text, or
 * writes the bare message to the error stream otherwise. StatusJson gives the members every such
 * object shares, and ReportFailure adds the card commands' own members, null or empty, so a failed
 * card run still carries them.
 */
#include "cli/run_failure.h"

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
  // Command::kNone, when no command could be read from the line, gives JSON null for "command".
  return nullptr;
}

Json StatusJson(Command command, ExitStatus status, const std::string& message) {
  Json j = Json::object();
  j["command"] = CommandJson(command);
  j["status"] = StatusWord(status);
  // The numeric exit status goes beside its word, so a caller can use either.
  j["exit_status"] = static_cast<int>(status);
  j["message"] = message;
  return j;
}

void AddCardFields(Json* root, bool batch) {
  Json& j = *root;
  // No card was handled, so "code" is null, and so are "card" and "warning" for a single card; a
  // batch (--count) gets an empty list.
  j["code"] = Json();
  if (batch) {
    j["cards"] = Json::array();
  } else {
    j["card"] = Json();
    j["warning"] = Json();
  }
}

ExitStatus ReportFailure(Command command, ExitStatus status, const std::string& message, const Streams& io,
                         bool batch) {
  // Without --json only the message line goes out, on the error stream, with no command or status
  // words.
  if (!io.json) {
    io.Err(message + "\n");
    return status;
  }
  Json root = StatusJson(command, status, message);
  if (command == Command::kCardInit || command == Command::kCardRead) AddCardFields(&root, batch);
  io.Out(DumpJson(root) + "\n");
  return status;
}

}  // namespace veltrane::cli
