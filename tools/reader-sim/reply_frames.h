// The reader's replies, byte for byte as a reader sends them: the settings
// reply to a read request and the acknowledgement of a write request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/device_settings.h"

namespace veltrane {

constexpr std::size_t kSettingsReplySize = 26;  // 0x1A
constexpr std::size_t kAcknowledgementSize = 10;
constexpr uint8_t kResultSuccess = 0x00;
constexpr uint8_t kResultFailure = 0x01;

using SettingsReply = std::array<uint8_t, kSettingsReplySize>;
using Acknowledgement = std::array<uint8_t, kAcknowledgementSize>;

// 4E 1A FA 00 01 27 00 00, the 16 record bytes, XOR of bytes 0..23, 0D.
SettingsReply BuildSettingsReply(const DeviceSettings& record);

// 4E 0A FA 00 01 27 01 <result>, XOR of bytes 0..7, 0D.
Acknowledgement BuildAcknowledgement(uint8_t result);

}  // namespace veltrane
