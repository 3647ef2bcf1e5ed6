/*
 * Shared helpers that both platforms' SystemErrorText use for the fallback text and trimming.
 */
#include "serial/system_error_text.h"

namespace veltrane {

std::string UnknownErrorText(int code) { return "Unknown error " + std::to_string(code); }

std::string TrimLineEnd(std::string text) {
  // Only newline, carriage return and space are stripped; an all-blank text ends empty.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace veltrane
