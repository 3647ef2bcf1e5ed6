// One network reader as the engine drives it, without a socket: what goes
// out, what the bytes that come in make of it, and that nothing a server
// sends keeps it going past its deadlines.
#include "cli/net_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "device/frames.h"
#include "serial/telnet_codec.h"

namespace veltrane::cli {
namespace {

using Clock = NetReader::Clock;

// The platform's codes: the texts the reports carry are made from them.
const NetErrorCodes kCodes = CreateNetSocket()->Errors();

DeviceSettings Factory() {
  DeviceSettings record;
  record[DeviceSettings::kTriggerMode] = 1;
  record.SetPassword(1234);
  return record;
}

ReaderPlan Plan(ReaderPlan::Writes writes) {
  ReaderPlan plan;
  plan.writes = writes;
  plan.edits[FieldId::kDelay].emplace(3L);
  return plan;
}

struct Played {
  explicit Played(ReaderPlan plan, NetMode mode = NetMode::kRaw)
      : reader(std::move(plan), PortUrl{mode, "127.0.0.1", 4001}, kCodes, nullptr, [this] { return stop; }) {
    reader.Begin(now);
  }
  void Feed(const std::vector<uint8_t>& bytes) { reader.Received(bytes.data(), bytes.size(), now); }
  template <std::size_t N>
  void Feed(const std::array<uint8_t, N>& frame) { Feed(std::vector<uint8_t>(frame.begin(), frame.end())); }
  std::vector<uint8_t> Sent() {
    std::vector<uint8_t> out;
    out.swap(reader.outgoing());
    return out;
  }

  bool stop = false;
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  NetReader reader;
};

std::vector<uint8_t> Bytes(const ReadRequest& r) { return {r.begin(), r.end()}; }

TEST(NetReaderTest, AReadAndAWriteGoOutAndTheirAnswersEndThem) {
  Played p(Plan(ReaderPlan::Writes::kAlways));
  ASSERT_EQ(p.reader.phase(), NetReader::Phase::kConnect);
  p.reader.Connected(p.now);
  EXPECT_EQ(p.Sent(), Bytes(BuildReadRequest()));
  // The answer, and behind it in the same chunk bytes that belong to no
  // request: they must not be taken for the write's answer.
  std::vector<uint8_t> chunk;
  const SettingsReply reply = BuildSettingsReply(Factory());
  chunk.insert(chunk.end(), reply.begin(), reply.end());
  const Acknowledgement stale = BuildAcknowledgement(kResultSuccess);
  chunk.insert(chunk.end(), stale.begin(), stale.end());
  p.Feed(chunk);
  ASSERT_EQ(p.reader.phase(), NetReader::Phase::kExchange);
  const std::vector<uint8_t> write = p.Sent();
  ASSERT_EQ(write.size(), kWriteRequestSize);
  EXPECT_EQ(write[kOperationAt], kOperationWrite);
  p.Feed(BuildAcknowledgement(kResultFailure));
  EXPECT_EQ(p.reader.phase(), NetReader::Phase::kDone);
  EXPECT_EQ(p.reader.report().end, ReaderEnd::kRefused);
}

// An answer comes off the reader's line a byte every 260 us: the reader asks
// to be read only when the bytes its waiter lacks can be there, so a reply
// in pieces costs a wake-up per step of the waiter, not one per piece.
TEST(NetReaderTest, TheSocketIsLeftUnreadUntilTheMissingBytesCanHaveCrossedTheLine) {
  Played p(Plan(ReaderPlan::Writes::kNever));
  p.reader.Connected(p.now);
  ASSERT_EQ(p.Sent(), Bytes(BuildReadRequest()));
  const auto bytes = [](std::size_t n) { return static_cast<int64_t>(n) * NetReader::kLineByteTime; };
  // The header and the length come first: few bytes, taken as they come.
  EXPECT_EQ(p.reader.ReadNotBefore(), Clock::time_point{});
  const SettingsReply reply = BuildSettingsReply(Factory());
  const std::vector<uint8_t> whole(reply.begin(), reply.end());
  const struct {
    std::size_t fed;     // of the reply, in all
    std::size_t missing; // then lacking before the waiter can go on; 0: read as they come
  } steps[] = {
      {2, 0},                   // not yet enough to judge a header
      {5, whole.size() - 5},    // the length says how many follow
      {9, whole.size() - 9},
      {whole.size() - NetReader::kReadAsItComes - 1, NetReader::kReadAsItComes + 1},
      {whole.size() - NetReader::kReadAsItComes, 0},  // the last few
  };
  std::size_t fed = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.fed);
    p.now += std::chrono::milliseconds(1);
    p.Feed(std::vector<uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(fed),
                                whole.begin() + static_cast<std::ptrdiff_t>(step.fed)));
    fed = step.fed;
    EXPECT_EQ(p.reader.ReadNotBefore(), step.missing == 0 ? Clock::time_point{} : p.now + bytes(step.missing));
  }
  // Whole: the answer is taken, and nothing holds the socket back any more.
  p.Feed(std::vector<uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(fed), whole.end()));
  EXPECT_NE(p.reader.phase(), NetReader::Phase::kExchange);
  EXPECT_EQ(p.reader.ReadNotBefore(), Clock::time_point{});
}

TEST(NetReaderTest, NothingAServerSendsKeepsAReaderGoing) {
  const struct {
    const char* what;
    NetMode mode;
    bool connected;
    std::vector<uint8_t> flood;  // sent again and again
    std::chrono::milliseconds after;  // then the clock moves on this far
    ReaderEnd end;
    const char* text;  // the start of what the reader says
  } cases[] = {
      // Noise where the answer should be: the waiter's 400 steps end it.
      {"noise", NetMode::kRaw, true, std::vector<uint8_t>(512, 0x00), std::chrono::milliseconds(0),
       ReaderEnd::kNoAnswer, u8"设备无应答"},
      // Headers whose frames never complete.
      {"headers", NetMode::kRaw, true, std::vector<uint8_t>(512, 0x4E), std::chrono::milliseconds(0),
       ReaderEnd::kNoAnswer, u8"设备无应答"},
      // A telnet subnegotiation that never ends, during the line's
      // negotiation: past the bytes a negotiation may take, the open fails
      // at once, as the port's does.
      {"negotiation", NetMode::kRfc2217, true, std::vector<uint8_t>(512, 'x'), std::chrono::milliseconds(0),
       ReaderEnd::kLineFailed, u8"打开串口失败：设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。"},
      // The same, slowly: the open's limit ends it.
      {"trickle", NetMode::kRfc2217, true, std::vector<uint8_t>(4, 'x'), std::chrono::milliseconds(3000),
       ReaderEnd::kLineFailed, u8"设置串口参数失败"},
      // A server that never accepts.
      {"connect", NetMode::kRaw, false, {}, std::chrono::milliseconds(3000), ReaderEnd::kLineFailed,
       u8"打开串口失败：设备服务器在 3 秒内没有接受连接。"},
      // A reader that never answers.
      {"silence", NetMode::kRaw, true, {}, std::chrono::milliseconds(2000), ReaderEnd::kNoAnswer, u8"设备无应答"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Played p(Plan(ReaderPlan::Writes::kNever), c.mode);
    if (c.connected) p.reader.Connected(p.now);
    if (c.mode == NetMode::kRfc2217) p.Feed({0xFF, 0xFA, 44});  // IAC SB COM-PORT, never closed
    for (int i = 0; i < 1000 && !c.flood.empty() && p.reader.phase() != NetReader::Phase::kDone; ++i) {
      p.Feed(c.flood);
      p.Sent();
      p.reader.Tick(p.now);
    }
    p.now += c.after;
    p.reader.Tick(p.now);
    ASSERT_EQ(p.reader.phase(), NetReader::Phase::kDone);
    EXPECT_EQ(p.reader.report().end, c.end);
    EXPECT_EQ(ReportText(p.reader.report()).rfind(c.text, 0), 0u) << ReportText(p.reader.report());
  }
}

// What a device server answers to the line's settings reaches the tool in
// its own words, with no system's text: no system call failed.
TEST(NetReaderTest, AServersRefusalOrOtherLineIsToldInTheToolsWords) {
  using namespace telnet;
  // The server takes COM-PORT, then confirms 9600 baud where 38400 was asked.
  std::vector<uint8_t> at9600 = {kIac, kDo, kComPort};
  const auto confirm = [&at9600](uint8_t command, std::vector<uint8_t> value) {
    at9600.insert(at9600.end(), {kIac, kSb, kComPort, static_cast<uint8_t>(command + kServerOffset)});
    at9600.insert(at9600.end(), value.begin(), value.end());
    at9600.insert(at9600.end(), {kIac, kSe});
  };
  confirm(kSetBaudRate, {0x00, 0x00, 0x25, 0x80});
  confirm(kSetDataSize, {8});
  confirm(kSetParity, {kParityNone});
  confirm(kSetStopSize, {kStopBitsOne});
  const struct {
    const char* what;
    std::vector<uint8_t> answer;
    const char* text;
  } cases[] = {
      {"COM-PORT refused", {kIac, kDont, kComPort}, u8"设置串口参数失败：设备服务器不支持串口设置（RFC 2217）"},
      {"9600 baud confirmed", at9600, u8"设置串口参数失败：设备服务器设置了另一种串口速率或格式（应为 38400 波特 8N1）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Played p(Plan(ReaderPlan::Writes::kNever), NetMode::kRfc2217);
    p.reader.Connected(p.now);
    p.Feed(c.answer);
    ASSERT_EQ(p.reader.phase(), NetReader::Phase::kDone);
    EXPECT_EQ(p.reader.report().end, ReaderEnd::kLineFailed);
    EXPECT_EQ(p.reader.report().detail, c.text);
  }
}

// A server that asks and asks but never reads our answers: what waits to go
// out stays bounded, the reader stops taking its bytes (Room() is 0) rather
// than dropping answers, and the answers go out once the server reads again.
TEST(NetReaderTest, AnswersToAServerThatDoesNotReadAreHeldWithinTheBound) {
  Played p(Plan(ReaderPlan::Writes::kNever), NetMode::kRfc2217);
  p.reader.Connected(p.now);
  const std::vector<uint8_t> ask = {0xFF, 0xFB, 0x01};  // IAC WILL ECHO: asks for an answer
  std::size_t asked = 0;
  for (int i = 0; i < 10000 && p.reader.Room() >= ask.size(); ++i) {
    p.Feed(ask);
    ++asked;
  }
  EXPECT_EQ(p.reader.Room(), 0u) << "a server that never reads must stop being read";
  EXPECT_LE(p.reader.outgoing().size(), NetReader::kMaxOutgoing + TelnetClient::kMaxPendingReplies);
  // Nothing was dropped: every request is answered once the queue drains.
  std::size_t answers = 0;
  for (int i = 0; i < 100; ++i) {
    const std::vector<uint8_t> out = p.Sent();
    if (out.empty()) break;
    for (std::size_t k = 0; k + 2 < out.size(); ++k)
      if (out[k] == 0xFF && out[k + 1] == 0xFE && out[k + 2] == 0x01) ++answers;  // IAC DONT ECHO
    p.reader.Sent();
  }
  EXPECT_EQ(answers, asked);
}

TEST(NetReaderTest, AStopEndsTheExchangeAtOnce) {
  Played p(Plan(ReaderPlan::Writes::kAlways));
  p.reader.Connected(p.now);
  EXPECT_EQ(p.Sent(), Bytes(BuildReadRequest()));
  p.Feed(BuildSettingsReply(Factory()));
  ASSERT_EQ(p.Sent().size(), kWriteRequestSize);
  p.stop = true;
  p.reader.Tick(p.now);
  ASSERT_EQ(p.reader.phase(), NetReader::Phase::kDone);
  EXPECT_EQ(ReportStatus(p.reader.report()), kExitInterrupted);
  EXPECT_TRUE(p.reader.report().sent);
  EXPECT_FALSE(p.reader.report().acknowledged);
}

}  // namespace
}  // namespace veltrane::cli
