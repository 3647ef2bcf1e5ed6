#include <io.h>

#include "cli/terminal.h"

namespace veltrane::cli {

bool IsTerminal(FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

}  // namespace veltrane::cli
