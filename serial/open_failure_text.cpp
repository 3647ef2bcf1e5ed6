/*
 * Joins kPortInUseText and OpenCauseText's sentence on a second line, or gives kPortInUseText
 * alone when the cause text is empty.
 */
#include "serial/open_failure_text.h"

#include "serial/port_cause.h"

namespace veltrane {

const char kPortInUseText[] = u8"串口已被占用";

std::string PortOpenFailureText(const PortError& error) {
  const std::string cause = OpenCauseText(error);
  return cause.empty() ? std::string(kPortInUseText) : kPortInUseText + ("\n" + cause);
}

}  // namespace veltrane
