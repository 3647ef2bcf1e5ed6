#include "serial/failure_text.h"

namespace veltrane {

std::string UnknownErrorText(int code) { return "Unknown error " + std::to_string(code); }

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              int portNumber) {
  return FormatFailureText(operation, systemText, std::to_string(portNumber));
}

std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              const std::string& port) {
  return "WARNING:  " + operation + " Failed with the following error: \n" + systemText +
         "\nPort: " + port + "\n";
}

}  // namespace veltrane
