// The simulated reader without a line: its reply frames, its reading of the
// request stream, and how each fault shapes the answer. Faulted replies are
// run through the tool's own reply waiter, so each fault is known to provoke
// the reaction it is meant to test.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/hex_text.h"
#include "device/device_report.h"
#include "device/frames.h"
#include "device/receive_ring.h"
#include "device/reply_waiter.h"
#include "tests/support/recording_log.h"
#include "tools/reader-sim/fault_mode.h"
#include "tools/reader-sim/reader_device.h"
#include "tools/reader-sim/request_parser.h"
#include "tools/reader-sim/sim_command_line.h"

namespace veltrane {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies a fixed-size frame into a vector, so gtest can compare it with literal byte lists and
// with frames of another length.
template <std::size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& frame) {
  return Bytes(frame.begin(), frame.end());
}

// The password lands in the last two bytes, low byte first: the command-line test spells this
// record as 10 … 1d d2 04, and 1234 is 0x04D2. Every other byte i holds 0x10 + i, so the record
// differs from FactorySettings throughout.
DeviceSettings SampleRecord() {
  DeviceSettings r;
  for (std::size_t i = 0; i < DeviceSettings::kSize; ++i) r[i] = static_cast<uint8_t>(0x10 + i);
  r.SetPassword(1234);
  return r;
}

// What the tool's log box shows after these bytes arrived and the reply
// waiter ran its full course.
std::string ToolReaction(const Bytes& received) {
  // The ring is filled before the waiter exists, so every byte is there at its first poll. Priming
  // the log with the sent text means that a reply the waiter ignores, or no reply at all, leaves
  // exactly that text as the result.
  ReceiveRing ring;
  for (uint8_t b : received) ring.Push(b);
  test::RecordingLog log;
  ReplyWaiter waiter(ring, log);
  log.SetText(u8"数据已经发送");
  // At most kMaxPolls steps, which is the waiter's full course; it stops earlier once Step reports
  // true.
  for (int poll = 0; poll < ReplyWaiter::kMaxPolls; ++poll) {
    if (waiter.Step()) break;
  }
  return log.last();
}

TEST(ReplyFramesTest, AreTheReaderFrames) {
  EXPECT_EQ(ToBytes(BuildAcknowledgement(kResultSuccess)),
            (Bytes{0x4E, 0x0A, 0xFA, 0x00, 0x01, 0x27, 0x01, 0x00, 0x99, 0x0D}));
  EXPECT_EQ(ToBytes(BuildAcknowledgement(kResultFailure)),
            (Bytes{0x4E, 0x0A, 0xFA, 0x00, 0x01, 0x27, 0x01, 0x01, 0x98, 0x0D}));
  EXPECT_EQ(ToBytes(BuildSettingsReply(FactorySettings())),
            (Bytes{0x4E, 0x1A, 0xFA, 0x00, 0x01, 0x27, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x05, 0xE8, 0x72, 0x73, 0xDF, 0xBA, 0x0D}));
  // A round trip: the settings reply of SampleRecord, read by the tool's own waiter, must show
  // exactly what the report formatter makes of that record.
  EXPECT_EQ(ToolReaction(ToBytes(BuildSettingsReply(SampleRecord()))),
            FormatSettingsReport(SampleRecord()));
}

// A byte stream, the request kinds the parser must report from it in order, and a name for the
// failure message.
struct ParserCase {
  const char* name;
  Bytes stream;
  std::vector<ReaderRequest::Kind> expected;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(RequestParserTest, FindsRequestsAndSkipsNoise) {
  const Bytes read = ToBytes(BuildReadRequest());
  const Bytes write = ToBytes(BuildWriteRequest(SampleRecord()));
  // The read request is 21 09 FF FA 01 27 00 0B 0D. Byte 7 is the checksum of the first seven
  // bytes and byte 8 is the terminator. Flipping bit 0 turns 0x0B into 0x0A, and badEnd turns 0x0D
  // into 0x0A.
  Bytes badChecksum = read;
  badChecksum[7] ^= 0x01;
  Bytes badEnd = read;
  badEnd[8] = 0x0A;
  // The checksum is recomputed, so this frame can only be refused because its operation asks for a
  // record that a 9-byte frame cannot carry.
  Bytes readWithWriteOperation = read;  // 9 bytes claiming to carry a record
  readWithWriteOperation[6] = kOperationWrite;
  readWithWriteOperation[7] = FrameChecksum(readWithWriteOperation.data(), 7);
  using K = ReaderRequest::Kind;
  const ParserCase cases[] = {
      {"read", read, {K::kRead}},
      {"write", write, {K::kWrite}},
      {"noise first", Concat({{0x00, 0x21, 0x05, 0x0D, 0xFF}, read}), {K::kRead}},
      {"bad checksum, then good", Concat({badChecksum, read}), {K::kRead}},
      {"bad terminator", badEnd, {}},
      {"wrong operation", readWithWriteOperation, {}},
      // A header-like pair announcing 25 bytes must not swallow the read.
      {"fake long header", Concat({{0x21, 0x19}, read}), {K::kRead}},
      {"back to back", Concat({read, write, read}), {K::kRead, K::kWrite, K::kRead}},
  };
  for (const ParserCase& c : cases) {
    // A fresh parser for each case, so leftover bytes from one stream cannot complete a frame in
    // the next.
    RequestParser parser;
    std::vector<K> kinds;
    for (const ReaderRequest& r : parser.Feed(c.stream.data(), c.stream.size())) {
      kinds.push_back(r.kind);
    }
    EXPECT_EQ(kinds, c.expected) << c.name;
  }
}

// Feeding one byte per call checks that a partial frame survives between Feed calls. skipped()
// staying 0 shows that no byte was counted as noise along the way.
TEST(RequestParserTest, AssemblesARequestFedByteByByte) {
  const Bytes write = ToBytes(BuildWriteRequest(SampleRecord()));
  RequestParser parser;
  std::vector<ReaderRequest> found;
  for (uint8_t b : write) {
    for (ReaderRequest& r : parser.Feed(&b, 1)) found.push_back(std::move(r));
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].record, SampleRecord());
  EXPECT_EQ(found[0].frame, write);
  EXPECT_EQ(parser.skipped(), 0u);
}

// The texts without an argument give the defaults: stray 3 bytes, split 100 ms, hangup 5 bytes. An
// empty argument, a non-number, a negative number, an argument on a mode that takes none, a count
// too large, a capitalised name and an empty text must all be refused.
TEST(FaultModeTest, ParsesModesAndArguments) {
  struct Case {
    const char* text;
    std::optional<FaultMode> mode;
    std::size_t count;
    long pauseMs;
  };
  const Case cases[] = {
      {"none", FaultMode::kNone, 0, 0},
      {"no-answer", FaultMode::kNoAnswer, 0, 0},
      {"bad-checksum", FaultMode::kBadChecksum, 0, 0},
      {"stray", FaultMode::kStrayBytes, 3, 0},
      {"stray:7", FaultMode::kStrayBytes, 7, 0},
      {"split", FaultMode::kSplitReply, 0, 100},
      {"split:250", FaultMode::kSplitReply, 0, 250},
      {"wrong-command", FaultMode::kWrongCommand, 0, 0},
      {"failure", FaultMode::kFailure, 0, 0},
      {"hangup", FaultMode::kHangUp, 5, 0},
      {"hangup:0", FaultMode::kHangUp, 0, 0},
      {"forgetful", FaultMode::kForgetful, 0, 0},
      {"split:", std::nullopt, 0, 0},
      {"stray:x", std::nullopt, 0, 0},
      {"stray:-1", std::nullopt, 0, 0},
      {"failure:3", std::nullopt, 0, 0},
      {"hangup:99999999", std::nullopt, 0, 0},
      {"Failure", std::nullopt, 0, 0},
      {"", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    const auto setting = ParseFault(c.text);
    // ASSERT, because once acceptance disagrees the field checks below would read an absent value.
    ASSERT_EQ(setting.has_value(), c.mode.has_value()) << c.text;
    if (!setting) continue;
    EXPECT_EQ(setting->mode, *c.mode) << c.text;
    EXPECT_EQ(setting->count, c.count) << c.text;
    EXPECT_EQ(setting->pause.count(), c.pauseMs) << c.text;
  }
}

// One request to a fresh reader in the given mode: the reply, the tool's
// reaction to it, and whether the reader took the record over.
struct FaultCase {
  const char* fault;
  bool write;
  const char* reaction;  // nullptr: the settings report of the expected record
  bool takesRecord;
};

// Each case uses a fresh device holding the factory settings. bad-checksum and wrong-command on a
// write show that the reader can take the record while the tool still sees no valid reply.
// forgetful is the opposite: it acknowledges success and keeps its old record.
TEST(ReaderDeviceTest, EachFaultProvokesItsReaction) {
  const char* kSent = u8"数据已经发送";
  const FaultCase cases[] = {
      {"none", false, nullptr, false},
      {"none", true, u8"设置成功", true},
      {"no-answer", true, kSent, false},
      {"bad-checksum", false, kSent, false},
      {"bad-checksum", true, kSent, true},
      {"stray:4", true, u8"设置成功", true},
      {"split:40", false, nullptr, false},
      {"wrong-command", true, kSent, true},
      {"failure", true, u8"设置失败", false},
      {"failure", false, nullptr, false},
      {"hangup:3", true, u8"设置成功", true},  // the unplug is the line's part
      {"forgetful", true, u8"设置成功", false},  // only reading back tells
  };
  const DeviceSettings initial = FactorySettings();
  const DeviceSettings sent = SampleRecord();
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.write ? " write" : " read"));
    // The dereference needs every fault text in the table to parse.
    ReaderDevice device(initial, *ParseFault(c.fault));
    const Bytes frame = c.write ? ToBytes(BuildWriteRequest(sent)) : ToBytes(BuildReadRequest());
    RequestParser parser;
    const auto requests = parser.Feed(frame.data(), frame.size());
    ASSERT_EQ(requests.size(), 1u);
    const auto reply = device.Handle(requests[0]);
    // No reply becomes an empty stream, so the waiter sees nothing and the log keeps the sent
    // text.
    const Bytes received = reply ? reply->bytes : Bytes{};
    const std::string expected = c.reaction ? c.reaction : FormatSettingsReport(initial);
    EXPECT_EQ(ToolReaction(received), expected);
    EXPECT_EQ(device.settings(), c.takesRecord ? sent : initial);
  }
}

// A default-constructed request is answered with the settings reply, as the comparisons with plain
// below require.
TEST(ReaderDeviceTest, ShapesTheFaultedFrames) {
  const Bytes plain = ToBytes(BuildSettingsReply(FactorySettings()));
  ReaderRequest read;

  const auto stray = ReaderDevice(FactorySettings(), *ParseFault("stray:6")).Handle(read);
  ASSERT_TRUE(stray);
  ASSERT_EQ(stray->bytes.size(), plain.size() + 6);
  // None of the stray bytes equals the reply header, so the waiter cannot start a frame on them
  // before the real one.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NE(stray->bytes[i], kReplyHeader);
  EXPECT_EQ(Bytes(stray->bytes.begin() + 6, stray->bytes.end()), plain);

  const auto split = ReaderDevice(FactorySettings(), *ParseFault("split:40")).Handle(read);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->bytes, plain);
  // The factory settings reply is 26 bytes long, so the split falls after byte 13. The 40 ms pause
  // comes from the argument.
  EXPECT_EQ(split->splitAt, plain.size() / 2);
  EXPECT_EQ(split->pause.count(), 40);

  const auto wrong = ReaderDevice(FactorySettings(), *ParseFault("wrong-command")).Handle(read);
  ASSERT_TRUE(wrong);
  // Byte 5 is 0x27 in a plain reply. With the checksum at byte 24 recomputed over bytes 0–23, only
  // the command byte shows that the reply is wrong.
  EXPECT_EQ(wrong->bytes[5], 0x28);
  EXPECT_EQ(wrong->bytes[24], FrameChecksum(wrong->bytes.data(), 24)) << "otherwise well formed";
}

// Options are accepted both as "--name value" and as "--name=value". The settings hex may be
// grouped with spaces: 32 digits make the 16-byte record.
TEST(SimCommandLineTest, ReadsOptions) {
  SimCommandLine line;
  std::string error;
  ASSERT_TRUE(ParseSimCommandLine(
      {"--port", "7", "--alias-dir=/tmp/a", "--fault", "split:20", "--print-received", "--piece", "4",
       "--settings", "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d d2 04"},
      &line, &error))
      << error;
  EXPECT_EQ(line.port, 7);
  EXPECT_EQ(line.aliasDir, "/tmp/a");
  EXPECT_EQ(line.fault.mode, FaultMode::kSplitReply);
  EXPECT_TRUE(line.printReceived);
  EXPECT_EQ(line.piece, 4u);
  EXPECT_EQ(line.settings, SampleRecord());

  SimCommandLine defaults;
  ASSERT_TRUE(ParseSimCommandLine({}, &defaults, &error));
  EXPECT_EQ(defaults.port, 0);
  EXPECT_EQ(defaults.settings, FactorySettings());
  EXPECT_EQ(defaults.fault.mode, FaultMode::kNone);
  EXPECT_EQ(defaults.piece, 1u);

  // Refused: ports 0, 257 and non-numbers, a missing value, an unknown fault, hex of 4, 33 or 31
  // digits plus a non-hex one, an empty alias directory, a value on a flag, an unknown option, and
  // pieces 0, 17 or non-numbers.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "0"},      {"--port", "257"},     {"--port", "x"},
      {"--port"},           {"--fault", "melt"},   {"--settings", "0011"},
      {"--settings", std::string(33, '0')},        {"--settings", std::string(31, '0') + "g"},
      {"--alias-dir", ""},  {"--print-received=1"}, {"--verbose"},
      {"--piece", "0"},     {"--piece", "17"},     {"--piece", "x"},
  };
  for (const auto& args : bad) {
    SimCommandLine ignored;
    // Cleared, so that an error left by an earlier case cannot satisfy the non-empty check.
    error.clear();
    EXPECT_FALSE(ParseSimCommandLine(args, &ignored, &error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(SimCommandLineTest, FormatsHex) {
  const Bytes read = ToBytes(BuildReadRequest());
  // Uppercase, one blank between bytes and none at the end. An empty input gives an empty string.
  EXPECT_EQ(FormatHex(read.data(), read.size()), "21 09 FF FA 01 27 00 0B 0D");
  EXPECT_EQ(FormatHex(nullptr, 0), "");
}

}  // namespace
}  // namespace veltrane
