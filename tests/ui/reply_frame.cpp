/*
 * Builds reader reply frames: six leading bytes with the whole frame length second, then the
 * payload, a checksum over everything before it and the terminator; a 10-byte payload gives 18.
 */
#include "tests/ui/reply_frame.h"

#include "device/frames.h"

namespace veltrane::test {

std::vector<uint8_t> ReplyFrame(const std::vector<uint8_t>& payload) {
  const std::size_t length = 6 + payload.size() + 2;
  std::vector<uint8_t> frame;
  frame.reserve(length);
  for (uint8_t b : {kReplyHeader, static_cast<uint8_t>(length), uint8_t{0xFA}, uint8_t{0x00},
                    uint8_t{0x01}, kCommandSettings})
    frame.push_back(b);
  for (uint8_t b : payload) frame.push_back(b);
  frame.push_back(FrameChecksum(frame.data(), frame.size()));
  frame.push_back(kFrameTerminator);
  return frame;
}

}  // namespace veltrane::test
