#include "cli/port_failure_text.h"

#include "serial/failure_text.h"
#include "serial/open_failure_text.h"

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

std::string OpenFailureText(const PortError& error) {
  if (error.cause == PortCause::kInUse) return kPortInUseText;
  return u8"打开串口失败：" + OpenCauseText(error);
}

std::string LineFailureText(const PortFailure& failure) {
  const std::string text = StepText(failure.operation) + u8"：" + LineCauseText(failure.error);
  if (!HasSystemCode(failure.error)) return text;
  return text + u8"（" + SystemErrorText(failure.error.system) + u8"）";
}

}  // namespace veltrane
