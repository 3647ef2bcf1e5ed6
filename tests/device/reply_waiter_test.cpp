#include "device/reply_waiter.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "device/device_report.h"
#include "frame_helpers.h"
#include "tests/support/recording_log.h"

namespace veltrane {
namespace {

using test::RecordingLog;

using Bytes = std::vector<uint8_t>;

struct Outcome {
  int polls = 0;        // sleeps the waiter made
  int report_poll = -1;  // poll (0-based) whose step replaced "数据已经发送"
  std::vector<std::string> texts;
  std::size_t held_after = 0;
};

// Runs a waiter with `now` held from the start and `later[k]` pushed right
// after poll k, as the user-interface thread would while the waiter sleeps.
Outcome RunWaiter(const Bytes& now, std::map<int, Bytes> later = {}, std::size_t offset = 0) {
  ReceiveRing ring;
  for (std::size_t i = 0; i < offset; ++i) ring.Push(0xEE);
  ring.Discard();
  for (uint8_t b : now) ring.Push(b);
  RecordingLog log;
  Outcome out;
  ReplyWaiter waiter(ring, log);
  EXPECT_EQ(waiter.Run([&](int poll) {
    ++out.polls;
    if (out.report_poll < 0 && log.texts().size() > 1) out.report_poll = poll;
    for (uint8_t b : later[poll]) ring.Push(b);
    return true;
  }), 0);
  out.texts = log.texts();
  out.held_after = ring.Held();
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kSent = u8"数据已经发送";

TEST(ReplyWaiter, HeldAcknowledgementIsReportedOnTheThirdPoll) {
  const Bytes ok = {0x4E, 0x0A, 0xFA, 0x00, 0x01, 0x27, 0x01, 0x00, 0x99, 0x0D};
  const Bytes failed = {0x4E, 0x0A, 0xFA, 0x00, 0x01, 0x27, 0x01, 0x01, 0x98, 0x0D};
  for (const auto& [frame, text] : {std::pair{ok, u8"设置成功"}, std::pair{failed, u8"设置失败"}}) {
    const Outcome o = RunWaiter(frame);
    EXPECT_EQ(o.texts, (std::vector<std::string>{kSent, text}));
    EXPECT_EQ(o.report_poll, 2);
    EXPECT_EQ(o.polls, 3) << "ends one poll after the dispatch";
  }
}

TEST(ReplyWaiter, BytesBeforeTheHeaderAreDroppedOnePerPoll) {
  struct Case {
    const char* what;
    Bytes prefix;
    int report_poll;
  };
  const Case cases[] = {
      {"three stray bytes", {0x01, 0x02, 0x03}, 5},
      {"header with length 100", {0x4E, 0x64}, 4},
      {"header with length 0", {0x4E, 0x00}, 4},
      {"header with length 1", {0x4E, 0x01}, 4},
      {"header longer than the working copy", {0x4E, 61}, 4},
  };
  for (const Case& c : cases) {
    const Outcome o = RunWaiter(Concat(c.prefix, AckFrame(0)));
    EXPECT_EQ(o.texts.back(), u8"设置成功") << c.what;
    EXPECT_EQ(o.report_poll, c.report_poll) << c.what;
  }
}

TEST(ReplyWaiter, RejectedFramesReportNothing) {
  const Bytes bad_sum = WithBadChecksum(AckFrame(0));
  const Bytes bad_fixed = WithByte(AckFrame(0), 2, 0xFF);
  const Bytes bad_one = WithByte(AckFrame(0), 4, 0x02);
  for (const Bytes& f : {bad_sum, bad_fixed, bad_one, Bytes{0x4E, 0x0A, 0xFA}}) {
    const Outcome o = RunWaiter(f);
    EXPECT_EQ(o.texts, std::vector<std::string>{kSent});
    EXPECT_EQ(o.polls, ReplyWaiter::kMaxPolls);
  }
}

TEST(ReplyWaiter, GoodFrameAfterABadOneIsStillReported) {
  Bytes bad = AckFrame(0);
  bad[8] ^= 0x40;
  const Outcome o = RunWaiter(bad, {{3, AckFrame(1)}});
  EXPECT_EQ(o.texts.back(), u8"设置失败");
}

TEST(ReplyWaiter, OtherCommandEndsWithoutReport) {
  Bytes f = AckFrame(0);
  f[5] = 0x28;
  const Outcome o = RunWaiter(WithChecksum(f));
  EXPECT_EQ(o.texts, std::vector<std::string>{kSent});
  EXPECT_EQ(o.polls, 3);
  EXPECT_EQ(o.held_after, 0u);
}

// A frame of the settings command cut (or padded with zeros) to `length`
// bytes, with a length byte and checksum that fit: everything but its
// length is right.
Bytes ResizedFrame(Bytes frame, std::size_t length) {
  frame.resize(length, 0x00);
  frame[1] = static_cast<uint8_t>(length);
  frame[length - 1] = kFrameTerminator;
  return WithChecksum(frame);
}

TEST(ReplyWaiter, FramesTooShortForTheirPayloadAreRefused) {
  DeviceSettings record;
  for (std::size_t i = 0; i < DeviceSettings::kSize; ++i) record[i] = static_cast<uint8_t>(i + 1);
  // A good frame arrives after the one under test: a refused frame leaves
  // the hunt going on and this one is reported; an accepted one ends the
  // waiter before it.
  const Bytes next = AckFrame(1);
  for (std::size_t length = 5; length <= 27; ++length) {
    struct Case {
      const char* what;
      Bytes frame;
      std::size_t needs;
      std::string text;
    };
    const Case cases[] = {
        {"acknowledgement", ResizedFrame(AckFrame(0), length), kAcknowledgementSize, u8"设置成功"},
        {"settings reply", ResizedFrame(SettingsFrame(record), length), kSettingsReplySize,
         FormatSettingsReport(record)},
    };
    for (const Case& c : cases) {
      const Outcome o = RunWaiter(c.frame, {{10, next}});
      const std::string expected = length >= c.needs ? c.text : u8"设置失败";
      EXPECT_EQ(o.texts, (std::vector<std::string>{kSent, expected}))
          << c.what << " of " << length << " bytes";
    }
  }
}

TEST(ReplyWaiter, ShortFramesSeenInTheFieldReportNothing) {
  struct Case {
    const char* what;
    Bytes stream;
  };
  const Case cases[] = {
      {"6 bytes read as a settings reply of zeros", {0x4E, 0x06, 0xFA, 0xB3, 0x01, 0x27}},
      {"8 bytes read as an acknowledgement from its checksum",
       {0x4E, 0x08, 0xFA, 0x00, 0x01, 0x27, 0x9A, 0x0D}},
      {"5 bytes completed by what follows", {0x4E, 0x05, 0xFA, 0xB1, 0x01, 0x27, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    const Outcome o = RunWaiter(c.stream);
    EXPECT_EQ(o.texts, std::vector<std::string>{kSent}) << c.what;
    EXPECT_EQ(o.polls, ReplyWaiter::kMaxPolls) << c.what << ": the waiter hunts on";
  }
}

TEST(ReplyWaiter, SplitReplyAcrossTheRingsEndIsReported) {
  DeviceSettings r;
  r[1] = 1;
  r[2] = 1;
  r[3] = 1;
  r[9] = 1;
  r.SetRadioAddr(kRadioAddress);
  r.SetPassword(57203);
  const Bytes frame = SettingsFrame(r);
  const Bytes head(frame.begin(), frame.begin() + 11);
  const Bytes tail(frame.begin() + 11, frame.end());
  const Outcome o = RunWaiter(head, {{20, tail}}, 85);
  EXPECT_EQ(o.texts, (std::vector<std::string>{kSent, FormatSettingsReport(r)}));
  EXPECT_EQ(o.held_after, 0u);
}

TEST(ReplyWaiter, DispatchDiscardsBytesAfterTheFrame) {
  const Outcome o = RunWaiter(Concat(AckFrame(0), {0x4E, 0x0A, 0xFA}));
  EXPECT_EQ(o.texts.back(), u8"设置成功");
  EXPECT_EQ(o.held_after, 0u);
}

TEST(ReplyWaiter, SilenceEndsAfterFourHundredPolls) {
  const Outcome o = RunWaiter({0x4E, 0x0A, 0xFA});
  EXPECT_EQ(o.polls, 400);
  EXPECT_EQ(o.texts, std::vector<std::string>{kSent});
}

// What each step needs (BytesNeeded) is exact: with fewer bytes held the
// next step cannot move, with that many it does. The waiter paced by arrival
// wakes only then, so it never stalls and never steps for nothing.
TEST(ReplyWaiter, EachStepSaysWhatTheNextOneNeeds) {
  Bytes bad = AckFrame(0);
  bad[8] ^= 0xFF;
  // Noise, a frame with a wrong checksum, noise, then the good frame, one
  // byte at a time.
  const Bytes line = Concat(Concat(Concat(Bytes{0x00, 0x4E, 0xFF}, bad), Bytes{0x55}), AckFrame(0));
  ReceiveRing ring;
  RecordingLog log;
  ReplyWaiter waiter(ring, log);
  bool dispatched = false;
  for (std::size_t i = 0; i < line.size() && !dispatched; ++i) {
    ring.Push(line[i]);
    while (!dispatched) {
      const auto state = waiter.state();
      const std::size_t read = ring.ReadPos();
      const std::size_t needed = waiter.BytesNeeded();
      const bool ready = ring.Held() >= needed;
      dispatched = waiter.Step();
      const bool moved = dispatched || waiter.state() != state || ring.ReadPos() != read;
      ASSERT_EQ(moved, ready) << "byte " << i << ", needed " << needed;
      if (!moved) break;
    }
  }
  EXPECT_TRUE(dispatched);
  EXPECT_EQ(log.texts().back(), u8"设置成功");
}

TEST(ReplyWaiter, StoppingEndsThePolling) {
  ReceiveRing ring;
  RecordingLog log;
  ReplyWaiter waiter(ring, log);
  int polls = 0;
  waiter.Run([&](int) { return ++polls < 7; });
  EXPECT_EQ(polls, 7);
}

}  // namespace
}  // namespace veltrane
