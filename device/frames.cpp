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

template <std::size_t N>
void PutRequestTail(std::array<uint8_t, N>& frame) {
  frame[N - 2] = FrameChecksum(frame.data(), N - 2);
  frame[N - 1] = kFrameTerminator;
}
}  // namespace

uint8_t FrameChecksum(const uint8_t* bytes, std::size_t n) {
  uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
  return x;
}

WriteRequest BuildWriteRequest(const DeviceSettings& record) {
  WriteRequest frame{};
  PutRequestHead(frame, kOperationWrite);
  std::copy(record.bytes.begin(), record.bytes.end(), frame.begin() + 7);
  PutRequestTail(frame);
  return frame;
}

ReadRequest BuildReadRequest() {
  ReadRequest frame{};
  PutRequestHead(frame, kOperationRead);
  PutRequestTail(frame);
  return frame;
}

}  // namespace veltrane
