#include <io.h>
#include <windows.h>

#include "cli/terminal.h"

namespace veltrane::cli {

bool IsTerminal(FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

void PrepareConsole() { ::SetConsoleOutputCP(CP_UTF8); }

}  // namespace veltrane::cli
