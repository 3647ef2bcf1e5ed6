/*
 * Writes the text unchanged to standard output, adding no line end.
 */
#include <cstdio>

#include "app/early_output.h"

namespace veltrane {

void ShowEarlyText(const std::string& text) { std::fputs(text.c_str(), stdout); }

}  // namespace veltrane
