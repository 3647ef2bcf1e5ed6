// One run of veltrane-cli from its arguments to its exit status: the
// arguments read, the command run, its output checked, the ports given back
// whatever ends the run.
#pragma once

#include <string>
#include <vector>

namespace veltrane::cli {

// The arguments after the program name, as UTF-8. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace veltrane::cli
