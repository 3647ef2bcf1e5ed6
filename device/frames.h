// Frames in both directions, request and reply: their fixed bytes, their
// layout, how they are built and how a received reply is checked and read.
// The tool, the simulated reader and the tests all take the wire format from
// here, so it is written down once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/device_settings.h"

namespace veltrane {

// Fixed bytes.
constexpr uint8_t kRequestHeader = 0x21;
constexpr uint8_t kReplyHeader = 0x4E;
constexpr uint8_t kFrameTerminator = 0x0D;
constexpr uint8_t kRequestMarkFF = 0xFF;  // request byte 2
constexpr uint8_t kFrameMarkFA = 0xFA;    // request byte 3, reply byte 2
constexpr uint8_t kFrameMarkOne = 0x01;   // byte 4 of both
constexpr uint8_t kCommandSettings = 0x27;
constexpr uint8_t kOperationWrite = 0x01;
constexpr uint8_t kOperationRead = 0x00;
// Result byte of an acknowledgement: 0 success, anything else failure.
constexpr uint8_t kResultSuccess = 0x00;
constexpr uint8_t kResultFailure = 0x01;

// Byte offsets shared by both directions.
constexpr std::size_t kHeaderAt = 0;
constexpr std::size_t kLengthAt = 1;
constexpr std::size_t kMarkOneAt = 4;
constexpr std::size_t kCommandAt = 5;
constexpr std::size_t kOperationAt = 6;

// Request layout: 21 L FF FA 01 27 op [record] XOR 0D.
constexpr std::size_t kRequestMarkFFAt = 2;
constexpr std::size_t kRequestMarkFAAt = 3;
constexpr std::size_t kRequestRecordAt = 7;
constexpr std::size_t kWriteRequestSize = 25;
constexpr std::size_t kReadRequestSize = 9;

// Reply layout: 4E L FA any 01 27 op result/any [record] ... XOR any.
// Byte 3 and the last byte are not examined.
constexpr std::size_t kReplyMarkFAAt = 2;
constexpr std::size_t kReplyResultAt = 7;
constexpr std::size_t kReplyRecordAt = 8;
constexpr std::size_t kSettingsReplySize = 26;  // 0x1A
constexpr std::size_t kAcknowledgementSize = 10;
// The shortest frame whose command byte lies before its checksum.
constexpr std::size_t kMinCommandFrame = kCommandAt + 3;
// Longest reply accepted: the waiter checks a frame in a working copy of this
// size and refuses longer lengths at the header.
constexpr std::size_t kMaxReplyLength = 60;

using WriteRequest = std::array<uint8_t, kWriteRequestSize>;
using ReadRequest = std::array<uint8_t, kReadRequestSize>;
using SettingsReply = std::array<uint8_t, kSettingsReplySize>;
using Acknowledgement = std::array<uint8_t, kAcknowledgementSize>;

// 8-bit XOR of the first n bytes.
uint8_t FrameChecksum(const uint8_t* bytes, std::size_t n);

// Ends a frame of n bytes, requests and replies alike: the XOR of everything
// before it in byte n-2, the terminator in byte n-1.
void SealFrame(uint8_t* frame, std::size_t n);

// Frames the record unchanged: 21 19 FF FA 01 27 01, record, XOR, 0D.
WriteRequest BuildWriteRequest(const DeviceSettings& record);

// Always 21 09 FF FA 01 27 00 0B 0D.
ReadRequest BuildReadRequest();

// The reader's answers, as a reader sends them.
// 4E 1A FA 00 01 27 00 00, the 16 record bytes, XOR of bytes 0..23, 0D.
SettingsReply BuildSettingsReply(const DeviceSettings& record);
// 4E 0A FA 00 01 27 01 <result>, XOR of bytes 0..7, 0D.
Acknowledgement BuildAcknowledgement(uint8_t result);

// What the checks make of a complete received reply frame.
enum class FrameVerdict {
  kAccepted,
  kBadChecksum,    // byte L-2 is not the XOR of the bytes before it
  kBadFixedBytes,  // byte 2 is not FA or byte 4 not 01
  kTooShort,       // too short to hold its command byte and what it carries
};

// Checks the `length` bytes of a reply frame (length as its byte 1 says,
// 0..kMaxReplyLength). Reads nothing outside the frame. A frame must hold
// its command byte before the checksum (8 bytes); a settings command's
// acknowledgement must also hold operation and result (10 bytes), its
// settings reply operation and the 16-byte record (26 bytes).
FrameVerdict CheckReplyFrame(const uint8_t* frame, std::size_t length);

// What an accepted reply says.
struct Reply {
  enum class Kind {
    kNone,          // no frame accepted: the reader did not answer
    kOtherCommand,  // accepted, but not the settings command: shown as kNone
    kSettings,      // the reader's settings record
    kAckOk,         // the settings sent were taken
    kAckFailed,     // the settings sent were refused
  };
  Kind kind = Kind::kNone;
  DeviceSettings record;  // kSettings only
};

// Reads a frame that CheckReplyFrame accepted; only bytes inside it.
Reply ParseReply(const uint8_t* frame, std::size_t length);

}  // namespace veltrane
