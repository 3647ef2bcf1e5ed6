/*
 * Checks the frame builders and checks. The read request is a fixed frame. A write request carries
 * the record's bytes verbatim between a seven-byte head and an XOR checksum followed by 0x0D.
 * Replies built by BuildSettingsReply and BuildAcknowledgement pass CheckReplyFrame and parse back
 * to the same record or acknowledgement kind.
 */
#include "device/frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane {
namespace {

// Sets only the listed bytes by index; the rest keep their DeviceSettings defaults.
DeviceSettings Record(std::vector<uint8_t> bytes) {
  DeviceSettings s;
  for (std::size_t i = 0; i < bytes.size(); ++i) s[i] = bytes[i];
  return s;
}

TEST(Frames, ReadRequestIsConstant) {
  const ReadRequest expected = {0x21, 0x09, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
  EXPECT_EQ(BuildReadRequest(), expected);
  // The second call shows that no state carries over between builds.
  EXPECT_EQ(BuildReadRequest(), expected);
}

TEST(Frames, WriteRequestCarriesRecordUnchanged) {
  const DeviceSettings r = Record({0x00, 0x01, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x04, 0x01,
                                   0x01, 0x05, 0xE8, 0x72, 0x73, 0xDF});
  const WriteRequest f = BuildWriteRequest(r);
  const std::vector<uint8_t> head(f.begin(), f.begin() + 7);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x21, 0x19, 0xFF, 0xFA, 0x01, 0x27, 0x01}));
  // The record occupies offsets 7 to 22 unchanged.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(f[7 + i], r[i]) << "record byte " << i;
  uint8_t x = 0x1A;  // XOR of the seven fixed bytes
  for (uint8_t b : r.bytes) x ^= b;
  EXPECT_EQ(f[23], x);
  // The checksum at offset 23 is the XOR of the 23 bytes before it, and FrameChecksum over that
  // span agrees with the hand computation.
  EXPECT_EQ(f[23], FrameChecksum(f.data(), 23));
  EXPECT_EQ(f[24], 0x0D);
}

TEST(Frames, ChangingOneByteChangesChecksumByTheXorOfOldAndNew) {
  const DeviceSettings base = Record({0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 5, 0xE8, 0x72, 0x73, 0xDF});
  const uint8_t before = BuildWriteRequest(base)[23];
  struct Case {
    std::size_t at;
    uint8_t value;
  };
  for (const Case& c : {Case{0, 0xFF}, Case{8, 7}, Case{11, 200}, Case{15, 0x00}}) {
    DeviceSettings changed = base;
    changed[c.at] = c.value;
    // XOR is linear, so replacing byte b with v flips the checksum by b^v. For example, byte 0
    // going from 0 to 0xFF flips it by 0xFF.
    EXPECT_EQ(BuildWriteRequest(changed)[23], before ^ base[c.at] ^ c.value) << "byte " << c.at;
  }
}

TEST(Frames, ChecksumOfNothingIsZero) {
  const uint8_t bytes[] = {0x4E};
  // With length 0 the result is 0, and with one byte it is that byte, so the running XOR starts
  // from zero.
  EXPECT_EQ(FrameChecksum(bytes, 0), 0);
  EXPECT_EQ(FrameChecksum(bytes, 1), 0x4E);
}

// The reader's frames as the simulator builds them are what the waiter's
// checks accept and read back.
TEST(Frames, RepliesBuiltAreRepliesRead) {
  const DeviceSettings r = Record({0x00, 0x01, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x04, 0x01,
                                   0x01, 0x05, 0xE8, 0x72, 0x73, 0xDF});
  const SettingsReply settings = BuildSettingsReply(r);
  ASSERT_EQ(CheckReplyFrame(settings.data(), settings.size()), FrameVerdict::kAccepted);
  const Reply read = ParseReply(settings.data(), settings.size());
  EXPECT_EQ(read.kind, Reply::Kind::kSettings);
  EXPECT_EQ(read.record, r);
  struct Case {
    uint8_t result;
    Reply::Kind kind;
  };
  // A result of 0xFF, which is neither kResultSuccess nor kResultFailure, still parses as
  // kAckFailed.
  for (const Case& c : {Case{kResultSuccess, Reply::Kind::kAckOk},
                        Case{kResultFailure, Reply::Kind::kAckFailed},
                        Case{0xFF, Reply::Kind::kAckFailed}}) {
    const Acknowledgement ack = BuildAcknowledgement(c.result);
    ASSERT_EQ(CheckReplyFrame(ack.data(), ack.size()), FrameVerdict::kAccepted);
    EXPECT_EQ(ParseReply(ack.data(), ack.size()).kind, c.kind) << int(c.result);
  }
}

}  // namespace
}  // namespace veltrane
