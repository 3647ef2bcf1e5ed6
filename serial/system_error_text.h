// The system's own words for an error code, for every face that shows one:
// the window's failure box and the command-line tool's failure lines.
#pragma once

#include <string>

namespace veltrane {

// The system's message for an error code (errno on POSIX, GetLastError()
// codes on Windows), without a trailing line break; "Unknown error <code>"
// when the system has none.
std::string SystemErrorText(int code);

// The pieces both platforms' SystemErrorText build on: the fallback text, and
// the system's text without the line break and blanks it ends with.
std::string UnknownErrorText(int code);
std::string TrimLineEnd(std::string text);

}  // namespace veltrane
