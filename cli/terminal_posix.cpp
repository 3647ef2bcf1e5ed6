#include <unistd.h>

#include "cli/terminal.h"

namespace veltrane::cli {

bool IsTerminal(FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void PrepareConsole() {}

}  // namespace veltrane::cli
