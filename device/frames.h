// Request frames to the reader and the checksum shared by requests and replies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/device_settings.h"

namespace veltrane {

constexpr uint8_t kRequestHeader = 0x21;
constexpr uint8_t kReplyHeader = 0x4E;
constexpr uint8_t kFrameTerminator = 0x0D;
constexpr uint8_t kCommandSettings = 0x27;
constexpr uint8_t kOperationWrite = 0x01;
constexpr uint8_t kOperationRead = 0x00;

constexpr std::size_t kWriteRequestSize = 25;
constexpr std::size_t kReadRequestSize = 9;

using WriteRequest = std::array<uint8_t, kWriteRequestSize>;
using ReadRequest = std::array<uint8_t, kReadRequestSize>;

// 8-bit XOR of the first n bytes.
uint8_t FrameChecksum(const uint8_t* bytes, std::size_t n);

// Ends a frame of n bytes, requests and replies alike: the XOR of everything
// before it in byte n-2, the terminator in byte n-1.
void SealFrame(uint8_t* frame, std::size_t n);

// Frames the record unchanged: 21 19 FF FA 01 27 01, record, XOR, 0D.
WriteRequest BuildWriteRequest(const DeviceSettings& record);

// Always 21 09 FF FA 01 27 00 0B 0D.
ReadRequest BuildReadRequest();

}  // namespace veltrane
