// The console as the tool needs it. One implementation per platform.
#pragma once

#include <cstdio>

namespace veltrane::cli {

// Whether an output stream is a terminal (progress is shown only there).
bool IsTerminal(FILE* stream);

// Makes the console show the tool's UTF-8 text (Windows consoles start in a
// legacy code page); nothing to do elsewhere.
void PrepareConsole();

}  // namespace veltrane::cli
