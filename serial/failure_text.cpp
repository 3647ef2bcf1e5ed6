/*
 * Builds the failure box's text; the numbered form turns the port number into text and hands it to
 * the named form, so both share one layout.
 */
#include "serial/failure_text.h"

namespace veltrane {

std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              int portNumber) {
  // A port number of 5 reaches the named form as "5", so the last line reads "Port: 5".
  return FormatFailureText(operation, systemText, std::to_string(portNumber));
}

std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              const std::string& port) {
  return "WARNING:  " + operation + " Failed with the following error: \n" + systemText +
         "\nPort: " + port + "\n";
}

}  // namespace veltrane
