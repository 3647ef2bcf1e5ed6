/*
 * Builds the simulated reader's two replies, the settings read and the write acknowledgement, on a
 * shared head.
 */
#include "tools/reader-sim/reply_frames.h"

#include <algorithm>

#include "device/frames.h"

namespace veltrane {

namespace {

template <std::size_t N>
void PutReplyHead(std::array<uint8_t, N>& frame, uint8_t operation) {
  frame[0] = kReplyHeader;
  // Byte 1 holds the whole frame length, taken from the array's size N.
  frame[1] = static_cast<uint8_t>(N);
  frame[2] = 0xFA;
  frame[3] = 0x00;
  frame[4] = 0x01;
  frame[5] = kCommandSettings;
  frame[6] = operation;
}

}  // namespace

SettingsReply BuildSettingsReply(const DeviceSettings& record) {
  SettingsReply frame{};
  PutReplyHead(frame, kOperationRead);
  frame[7] = 0x00;
  std::copy(record.bytes.begin(), record.bytes.end(), frame.begin() + 8);
  SealFrame(frame.data(), frame.size());
  return frame;
}

Acknowledgement BuildAcknowledgement(uint8_t result) {
  Acknowledgement frame{};
  PutReplyHead(frame, kOperationWrite);
  // The result goes where a settings reply keeps zero.
  frame[7] = result;
  SealFrame(frame.data(), frame.size());
  return frame;
}

}  // namespace veltrane
