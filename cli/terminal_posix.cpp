/*
 * POSIX console session: keeps the arguments after the program name, and detects terminals with
 * isatty.
 */
#include <unistd.h>

#include "cli/terminal.h"

namespace veltrane::cli {

struct ConsoleSession::Console {};

ConsoleSession::ConsoleSession(int argc, char** argv) : args_(argv + 1, argv + argc) {}

ConsoleSession::~ConsoleSession() = default;

bool ConsoleSession::IsTerminal(FILE* stream) const { return ::isatty(::fileno(stream)) == 1; }

}  // namespace veltrane::cli
