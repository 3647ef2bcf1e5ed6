// veltrane-cli read and write: the readers named (or all ports), handled at
// once, with their outcomes as text or JSON.
#pragma once

#include <cstdio>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/streams.h"
#include "serial/serial_port.h"

namespace veltrane::cli {

ExitStatus RunDeviceCommand(const CommandLine& commandLine, const Streams& streams);

}  // namespace veltrane::cli
