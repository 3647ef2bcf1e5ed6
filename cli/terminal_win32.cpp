#include <io.h>
#include <windows.h>

#include "cli/terminal.h"

namespace veltrane::cli {

bool IsTerminal(FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

void PrepareConsole() { ::SetConsoleOutputCP(CP_UTF8); }

}  // namespace veltrane::cli

namespace veltrane::cli {

// The C runtime of a program started without a console or with its handles
// closed writes into nothing rather than into another file.
void GuardStandardStreams(OutputCheck&) {}

}  // namespace veltrane::cli
