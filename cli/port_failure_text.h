// The command-line tool's words for a port that failed, made from the
// failure's values (its step, its cause, the system's code): one line each.
#pragma once

#include <string>

#include "serial/port_cause.h"
#include "serial/port_device.h"

namespace veltrane {

// "串口已被占用" for a port another program holds; otherwise what failed
// and why: "打开串口失败：设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。"
std::string OpenFailureText(const PortError& error);

// "读取串口失败：设备已断开（Input/output error）": the step, the cause, and
// the system's words for its code; an answer of a device server has no code
// ("设置串口参数失败：设备服务器不支持串口设置（RFC 2217）").
std::string LineFailureText(const PortFailure& failure);

}  // namespace veltrane
