// veltrane-cli ports: the port list the window shows.
#pragma once

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/streams.h"

namespace veltrane::cli {

ExitStatus RunPortsCommand(const CommandLine& commandLine, const Streams& streams);

}  // namespace veltrane::cli
