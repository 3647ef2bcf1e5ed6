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
  return "WARNING:  " + operation + " Failed with the following error: \n" + systemText +
         "\nPort: " + std::to_string(portNumber) + "\n";
}

}  // namespace veltrane
