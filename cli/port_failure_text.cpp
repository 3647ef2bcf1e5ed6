#include "cli/port_failure_text.h"

#include "serial/system_error_text.h"

namespace veltrane {

namespace {

// The tool tells the user the step, not the system call.
std::string StepText(PortStep step) {
  switch (step) {
    case PortStep::kRead: return u8"读取串口失败";
    case PortStep::kWrite: return u8"写入串口失败";
    case PortStep::kWait: return u8"等待串口数据失败";
    case PortStep::kThread: return u8"无法启动串口线程";
    case PortStep::kSetUp: break;
  }
  return u8"设置串口参数失败";
}

}  // namespace

std::string OpenFailureText(const PortError& error) {
  // Held by another program: the one failure the tool words as "in use".
  if (error.cause == PortCause::kInUse) return u8"串口已被占用";
  return u8"打开串口失败：" + OpenCauseText(error);
}

std::string LineFailureText(const PortFailure& failure) {
  const std::string text = StepText(StepOf(failure)) + u8"：" + LineCauseText(failure.error);
  if (!HasSystemCode(failure.error)) return text;
  return text + u8"（" + SystemErrorText(failure.error.system) + u8"）";
}

}  // namespace veltrane
