// A double click in Explorer starts the tool on a console of its own, which
// closes the moment it ends: the usage would flash away unread. The
// decision, apart from the system's answer so that it can be tested.
#pragma once

#include <cstddef>

namespace veltrane::cli {

// Whether to show the usage and wait for a key: `consoleProcesses` is what
// GetConsoleProcessList answered (1: the console is this process's alone;
// 0: no answer), `argumentCount` the arguments after the program name.
bool ShowsHelpAndWaits(unsigned long consoleProcesses, std::size_t argumentCount);

}  // namespace veltrane::cli
