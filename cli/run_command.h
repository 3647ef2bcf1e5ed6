// One run of veltrane-cli from its arguments to its exit status: the
// arguments read, the command run, its output checked, the ports given back
// whatever ends the run.
#pragma once

namespace veltrane::cli {

class ConsoleSession;

// The run of the arguments the console session took (UTF-8). Returns the
// exit status.
int RunCommandLine(const ConsoleSession& console);

}  // namespace veltrane::cli
