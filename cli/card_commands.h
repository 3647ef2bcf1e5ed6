// veltrane-cli card init and card read: the window's card buttons, through
// the same binding to the card issuer's library and with the same texts.
#pragma once

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/streams.h"

namespace veltrane::cli {

ExitStatus RunCardCommand(const CommandLine& commandLine, const Streams& streams);

}  // namespace veltrane::cli
