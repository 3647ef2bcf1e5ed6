// Turns an accepted reply's payload into the log box text.
#pragma once

#include <cstddef>
#include <string>

#include "common/log_sink.h"
#include "device/device_settings.h"
#include "device/receive_ring.h"

namespace veltrane {

// Text for the payload that starts at ring position `payload` (frame byte 6).
// The ring's read position stays on the frame while this runs; nothing at or
// past the write position (read once, at the start) is read: payload bytes
// that were not received count as 0.
std::string FormatDeviceReport(const ReceiveRing& ring, std::size_t payload);

// The ten-line report of a settings record (no line end after the last line).
std::string FormatSettingsReport(const DeviceSettings& record);

// Replaces the log box text with FormatDeviceReport's result.
void ReportDeviceReply(const ReceiveRing& ring, std::size_t payload, LogSink& log);

}  // namespace veltrane
