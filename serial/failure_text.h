// The text of the serial port's failure box: which step failed, the system's
// own words for the error, and the port.
#pragma once

#include <string>

#include "serial/system_error_text.h"

namespace veltrane {

constexpr char kFailureCaption[] = "Application Error";

// "WARNING:  <operation> Failed with the following error: \n<text>\nPort: <n>\n",
// whatever the lengths.
std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              int portNumber);
// The same for a port without a number, named by its device server's URL.
std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              const std::string& port);

}  // namespace veltrane
