// The console as the tool needs it. One implementation per platform.
#pragma once

#include <cstdio>

#include "cli/streams.h"

namespace veltrane::cli {

// Whether an output stream is a terminal (progress is shown only there).
bool IsTerminal(FILE* stream);

// Makes the console show the tool's UTF-8 text (Windows consoles start in a
// legacy code page); nothing to do elsewhere.
void PrepareConsole();

// Standard input, output and error that are closed are opened on the null
// device, so that no file the tool opens later takes their numbers; a
// closed standard output counts as a failed write in `check`.
void GuardStandardStreams(OutputCheck& check);

}  // namespace veltrane::cli
