// A failure of an open line told in Chinese, for surfaces other than the
// window (whose "Application Error" box keeps the system's own text): what
// the port was doing, why it failed, and the system's words as a detail.
#pragma once

#include <string>

#include "serial/port_device.h"

namespace veltrane {

// "读取串口失败：设备已断开（Input/output error）"
std::string LineFailureText(const PortFailure& failure);

}  // namespace veltrane
