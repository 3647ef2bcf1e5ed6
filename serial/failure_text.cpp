#include "serial/failure_text.h"

namespace veltrane {

std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              int portNumber) {
  return "WARNING:  " + operation + " Failed with the following error: \n" + systemText +
         "\nPort: " + std::to_string(portNumber) + "\n";
}

}  // namespace veltrane
