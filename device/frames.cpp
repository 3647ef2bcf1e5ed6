#include "device/frames.h"

#include <algorithm>

namespace veltrane {

namespace {

// The first seven bytes, the same in shape both ways: header, length, two
// direction-specific bytes (requests FF FA, replies FA and a byte sent as 0),
// the fixed 0x01, the command and the operation.
template <std::size_t N>
void PutHead(std::array<uint8_t, N>& frame, uint8_t header, uint8_t byte2, uint8_t byte3,
             uint8_t operation) {
  frame[kHeaderAt] = header;
  frame[kLengthAt] = static_cast<uint8_t>(N);
  frame[2] = byte2;
  frame[3] = byte3;
  frame[kMarkOneAt] = kFrameMarkOne;
  frame[kCommandAt] = kCommandSettings;
  frame[kOperationAt] = operation;
}

template <std::size_t N>
void PutRequestHead(std::array<uint8_t, N>& frame, uint8_t operation) {
  static_assert(kRequestMarkFFAt == 2 && kRequestMarkFAAt == 3, "request marks at bytes 2 and 3");
  PutHead(frame, kRequestHeader, kRequestMarkFF, kFrameMarkFA, operation);
}

template <std::size_t N>
void PutReplyHead(std::array<uint8_t, N>& frame, uint8_t operation) {
  static_assert(kReplyMarkFAAt == 2, "reply mark at byte 2");
  PutHead(frame, kReplyHeader, kFrameMarkFA, 0x00, operation);
}

// Bytes a settings-command frame needs to hold its payload, by operation.
std::size_t SettingsPayloadNeeds(uint8_t operation) {
  return operation == kOperationRead ? kSettingsReplySize : kAcknowledgementSize;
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
  std::copy(record.bytes.begin(), record.bytes.end(), frame.begin() + kRequestRecordAt);
  SealFrame(frame.data(), frame.size());
  return frame;
}

ReadRequest BuildReadRequest() {
  ReadRequest frame{};
  PutRequestHead(frame, kOperationRead);
  SealFrame(frame.data(), frame.size());
  return frame;
}

SettingsReply BuildSettingsReply(const DeviceSettings& record) {
  SettingsReply frame{};
  PutReplyHead(frame, kOperationRead);
  std::copy(record.bytes.begin(), record.bytes.end(), frame.begin() + kReplyRecordAt);
  SealFrame(frame.data(), frame.size());
  return frame;
}

Acknowledgement BuildAcknowledgement(uint8_t result) {
  Acknowledgement frame{};
  PutReplyHead(frame, kOperationWrite);
  frame[kReplyResultAt] = result;
  SealFrame(frame.data(), frame.size());
  return frame;
}

FrameVerdict CheckReplyFrame(const uint8_t* frame, std::size_t length) {
  // Lengths 0 and 1 leave no room for a checksum at all.
  if (length < 2) return FrameVerdict::kTooShort;
  const std::size_t span = length - 2;
  if (FrameChecksum(frame, span) != frame[span]) return FrameVerdict::kBadChecksum;
  // Bytes at or past the checksum are no command byte, and dispatch reads
  // nothing outside the frame: a frame too short for its payload is refused
  // instead of being completed with zeros or with whatever follows it.
  if (length < kMinCommandFrame) return FrameVerdict::kTooShort;
  if (frame[kReplyMarkFAAt] != kFrameMarkFA || frame[kMarkOneAt] != kFrameMarkOne)
    return FrameVerdict::kBadFixedBytes;
  if (frame[kCommandAt] == kCommandSettings &&
      length < SettingsPayloadNeeds(frame[kOperationAt]))
    return FrameVerdict::kTooShort;
  return FrameVerdict::kAccepted;
}

Reply ParseReply(const uint8_t* frame, std::size_t length) {
  Reply reply;
  // Refused frames say nothing; checked again so that no caller can make
  // this read past a frame.
  if (length < kMinCommandFrame) return reply;
  if (frame[kCommandAt] != kCommandSettings) {
    reply.kind = Reply::Kind::kOtherCommand;
    return reply;
  }
  const uint8_t operation = frame[kOperationAt];
  if (length < SettingsPayloadNeeds(operation)) return reply;
  if (operation != kOperationRead) {
    reply.kind = frame[kReplyResultAt] == kResultSuccess ? Reply::Kind::kAckOk
                                                          : Reply::Kind::kAckFailed;
    return reply;
  }
  reply.kind = Reply::Kind::kSettings;
  std::copy(frame + kReplyRecordAt, frame + kReplyRecordAt + DeviceSettings::kSize,
            reply.record.bytes.begin());
  return reply;
}

}  // namespace veltrane
