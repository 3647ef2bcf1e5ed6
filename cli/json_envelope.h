// The envelope of every run's JSON object: "command", "status",
// "exit_status" and "message", which each command's object opens with. A run
// that ends before its command could produce its own output (a usage error,
// a --from file that cannot be used, no port to work on, a card library that
// cannot be loaded) tells its message on standard error, or, with --json, as
// the envelope alone, so that a script reading the output always gets an
// object with "status", "exit_status" and "message".
#pragma once

#include <string>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/json_writer.h"
#include "cli/streams.h"

namespace veltrane::cli {

// "ports", "read", "write", "card init", "card read", "apply"; null for none.
Json CommandJson(Command command);

// {"command", "status", "exit_status", "message"} for an outcome.
Json StatusJson(Command command, ExitStatus status, const std::string& message);

// The fields a card command's object holds beside the status, whatever
// ended the run: "code" (the issuer's result code) and "card" with its
// "warning", or with --count (`batch`) "cards"; all empty.
void AddCardFields(Json* root, bool batch);

// Tells the failure and returns `status`. A card command's object gets the
// card fields too (empty), `batch` saying which.
ExitStatus ReportFailure(Command command, ExitStatus status, const std::string& message, const Streams& io,
                         bool batch = false);

}  // namespace veltrane::cli
