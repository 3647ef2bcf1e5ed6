// Reader frames written out byte by byte, independently of the builders in
// device/, and ways to spoil them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/device_settings.h"
#include "device/frames.h"

namespace veltrane {

inline std::vector<uint8_t> WithChecksum(std::vector<uint8_t> frame) {
  // Fills the checksum slot (second to last) of a complete frame.
  frame[frame.size() - 2] = FrameChecksum(frame.data(), frame.size() - 2);
  return frame;
}

// The frame with byte `at` set to `value` and its checksum made to fit again.
inline std::vector<uint8_t> WithByte(std::vector<uint8_t> frame, std::size_t at, uint8_t value) {
  frame[at] = value;
  return WithChecksum(frame);
}

// The frame with a checksum that does not fit.
inline std::vector<uint8_t> WithBadChecksum(std::vector<uint8_t> frame) {
  frame[frame.size() - 2] ^= 1;
  return frame;
}

inline std::vector<uint8_t> AckFrame(uint8_t result) {
  return WithChecksum({0x4E, 0x0A, 0xFA, 0x00, 0x01, 0x27, 0x01, result, 0x00, 0x0D});
}

inline std::vector<uint8_t> SettingsFrame(const DeviceSettings& r) {
  std::vector<uint8_t> f = {0x4E, 0x1A, 0xFA, 0x00, 0x01, 0x27, 0x00, 0x00};
  f.insert(f.end(), r.bytes.begin(), r.bytes.end());
  f.push_back(0);
  f.push_back(0x0D);
  return WithChecksum(f);
}

}  // namespace veltrane
