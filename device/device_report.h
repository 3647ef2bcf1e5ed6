// Turns an accepted reply into the log box text.
#pragma once

#include <string>

#include "common/log_sink.h"
#include "device/device_settings.h"
#include "device/frames.h"

namespace veltrane {

// The log box text of a reply: "设置成功", "设置失败" or the settings report;
// "" for replies that show nothing (no answer, another command).
std::string ReplyText(const Reply& reply);

// The ten-line report of a settings record (no line end after the last line).
std::string FormatSettingsReport(const DeviceSettings& record);

// Replaces the log box text with ReplyText's result, unless that is "".
void ReportDeviceReply(const Reply& reply, LogSink& log);

}  // namespace veltrane
