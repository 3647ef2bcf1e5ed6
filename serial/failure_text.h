// The text of the serial port's failure box: which step failed, the system's
// own words for the error, and the port.
#pragma once

#include <string>

namespace veltrane {

constexpr char kFailureCaption[] = "Application Error";

// The system's message for an error code (errno on POSIX, GetLastError()
// codes on Windows), without a trailing line break; "Unknown error <code>"
// when the system has none.
std::string SystemErrorText(int code);

// The pieces both platforms' SystemErrorText build on: the fallback text, and
// the system's text without the line break and blanks it ends with.
std::string UnknownErrorText(int code);
std::string TrimLineEnd(std::string text);

// "WARNING:  <operation> Failed with the following error: \n<text>\nPort: <n>\n",
// whatever the lengths.
std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              int portNumber);
// The same for a port without a number, named by its device server's URL.
std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              const std::string& port);

}  // namespace veltrane
