// Whether an output stream is a terminal (progress is shown only there).
// One implementation per platform.
#pragma once

#include <cstdio>

namespace veltrane::cli {

bool IsTerminal(FILE* stream);

}  // namespace veltrane::cli
