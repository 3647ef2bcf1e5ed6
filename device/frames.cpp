#include "device/frames.h"

#include <algorithm>

namespace veltrane {

namespace {
// Header, length, the two fixed bytes, the fixed 0x01, the command and the
// operation: the first seven bytes of both requests.
template <std::size_t N>
void PutRequestHead(std::array<uint8_t, N>& frame, uint8_t operation) {
  frame[0] = kRequestHeader;
  frame[1] = static_cast<uint8_t>(N);
  frame[2] = 0xFF;
  frame[3] = 0xFA;
  frame[4] = 0x01;
  frame[5] = kCommandSettings;
  frame[6] = operation;
}

}  // namespace

uint8_t FrameChecksum(const uint8_t* bytes, std::size_t n) {
  uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
  return x;
}

void SealFrame(uint8_t* frame, std::size_t n) {
  frame[n - 2] = FrameChecksum(frame, n - 2);
  frame[n - 1] = kFrameTerminator;
}

WriteRequest BuildWriteRequest(const DeviceSettings& record) {
  WriteRequest frame{};
  PutRequestHead(frame, kOperationWrite);
  std::copy(record.bytes.begin(), record.bytes.end(), frame.begin() + 7);
  SealFrame(frame.data(), frame.size());
  return frame;
}

ReadRequest BuildReadRequest() {
  ReadRequest frame{};
  PutRequestHead(frame, kOperationRead);
  SealFrame(frame.data(), frame.size());
  return frame;
}

}  // namespace veltrane
