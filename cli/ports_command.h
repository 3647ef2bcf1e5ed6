// veltrane-cli ports: the port list the window shows.
#pragma once

#include "cli/device_commands.h"

namespace veltrane::cli {

ExitStatus RunPortsCommand(const CommandLine& commandLine, const Streams& streams);

}  // namespace veltrane::cli
