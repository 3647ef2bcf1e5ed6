// Which step of a port's work a failure came from, told from the operation
// the window's failure box names, so that the names stay where they are made.
#include "serial/port_device.h"

namespace veltrane {

PortStep StepOf(const PortFailure& failure) {
  const std::string& op = failure.operation;
  if (op == "ReadFile()") return PortStep::kRead;
  if (op == "WriteFile()") return PortStep::kWrite;
  if (op == "WaitCommEvent()" || op == "WaitForMultipleObjects()") return PortStep::kWait;
  if (op == "StartEventThread()") return PortStep::kThread;
  // SetCommTimeouts(), GetCommState(), BuildCommDCB(), SetCommState(), ...
  return PortStep::kSetUp;
}

}  // namespace veltrane
