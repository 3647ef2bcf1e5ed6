// veltrane-cli apply SITE.json: every reader of a site file brought to what
// the file says, all at once, with one line per reader and a summary (or the
// whole run as JSON). --check only tells what would change.
#pragma once

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/streams.h"

namespace veltrane::cli {

ExitStatus RunApplyCommand(const CommandLine& commandLine, const Streams& streams);

}  // namespace veltrane::cli
