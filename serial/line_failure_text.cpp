#include "serial/line_failure_text.h"

#include "serial/failure_text.h"
#include "serial/port_cause.h"

namespace veltrane {

namespace {

// The failure box names the system call; the user is told the step.
std::string StepText(const std::string& operation) {
  if (operation == "ReadFile()") return u8"读取串口失败";
  if (operation == "WriteFile()") return u8"写入串口失败";
  if (operation == "WaitCommEvent()") return u8"等待串口数据失败";
  if (operation == "StartEventThread()") return u8"无法启动串口线程";
  // SetCommTimeouts(), GetCommState(), BuildCommDCB(), SetCommState(), ...
  return u8"设置串口参数失败";
}

}  // namespace

std::string LineFailureText(const PortFailure& failure) {
  return StepText(failure.operation) + u8"：" + LineCauseText(LineError(failure.code)) + u8"（" +
         SystemErrorText(failure.code) + u8"）";
}

}  // namespace veltrane
