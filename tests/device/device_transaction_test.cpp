#include "device/device_transaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device_report.h"
#include "frame_helpers.h"
#include "tests/support/recording_log.h"
#include "tests/support/waiting.h"

namespace veltrane {
namespace {

using test::RecordingLog;

using Bytes = std::vector<uint8_t>;
const std::string kSent = u8"数据已经发送";

// The reader's side: every request frame handed to the port, in order.
struct SentFrames {
  DeviceTransaction::RequestSink Sink() {
    return [this](const uint8_t* frame, std::size_t length) {
      frames.emplace_back(frame, frame + length);
    };
  }
  std::vector<Bytes> frames;
};

// Polls without waiting; `arrive[k]` is pushed into the ring after poll k, on
// the waiter's thread (then the ring's only producer). Counts the polls.
ReplyWaiterThread::PollSleep Arrivals(DeviceTransaction& t, std::map<int, Bytes> arrive,
                                      int* polls = nullptr) {
  return [&t, arrive = std::move(arrive), polls](int poll, CancelToken&) {
    if (polls) *polls = poll + 1;
    const auto it = arrive.find(poll);
    if (it != arrive.end())
      for (uint8_t b : it->second) t.ring().Push(b);
    return true;
  };
}

DeviceSettings SampleRecord() {
  DeviceSettings r;
  for (std::size_t i = 0; i < DeviceSettings::kSize; ++i) r[i] = static_cast<uint8_t>(0x20 + i);
  return r;
}

TEST(DeviceTransaction, RequestAndAnswer) {
  const DeviceSettings record = SampleRecord();
  struct Case {
    const char* what;
    bool write;
    Bytes answer;
    Reply::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"read", false, SettingsFrame(record), Reply::Kind::kSettings, FormatSettingsReport(record)},
      {"write taken", true, AckFrame(0), Reply::Kind::kAckOk, u8"设置成功"},
      {"write refused", true, AckFrame(1), Reply::Kind::kAckFailed, u8"设置失败"},
      {"no answer", false, {}, Reply::Kind::kNone, kSent},
      {"another command", false, WithChecksum({0x4E, 0x0A, 0xFA, 0, 0x01, 0x28, 1, 0, 0, 0x0D}),
       Reply::Kind::kOtherCommand, kSent},
  };
  for (const Case& c : cases) {
    SentFrames sent;
    RecordingLog log;
    DeviceTransaction t(sent.Sink(), &log);
    int polls = 0;
    t.SetPollSleep(Arrivals(t, {{3, c.answer}}, &polls));
    if (c.write)
      t.StartWrite(record);
    else
      t.StartRead();
    const TransactionResult r = t.Wait();
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.text, c.text) << c.what;
    if (c.kind == Reply::Kind::kSettings) {
      EXPECT_EQ(r.record, record) << c.what;
    }
    const std::vector<std::string> shown =
        c.text == kSent ? std::vector<std::string>{kSent} : std::vector<std::string>{kSent, c.text};
    EXPECT_EQ(log.texts(), shown) << c.what;
    const WriteRequest write = BuildWriteRequest(record);
    const ReadRequest read = BuildReadRequest();
    const Bytes request =
        c.write ? Bytes(write.begin(), write.end()) : Bytes(read.begin(), read.end());
    EXPECT_EQ(sent.frames, std::vector<Bytes>{request}) << c.what;
    EXPECT_EQ(polls, c.kind == Reply::Kind::kNone ? ReplyWaiter::kMaxPolls : 7) << c.what;
  }
}

TEST(DeviceTransaction, BytesHeldBeforeTheRequestAreNotItsAnswer) {
  SentFrames sent;
  DeviceTransaction t(sent.Sink());
  for (uint8_t b : AckFrame(0)) t.ring().Push(b);
  t.SetPollSleep(Arrivals(t, {}));
  t.StartWrite(SampleRecord());
  const TransactionResult r = t.Wait();
  EXPECT_EQ(r.kind, Reply::Kind::kNone);
  EXPECT_EQ(r.text, kSent);
}

// Where the port's thread pushes the bytes, the starting thread may be
// preempted right after the request has left, long enough for the whole
// answer to arrive. The sink below plays that: the answer is in the ring
// before Send returns. It must not be emptied away as a stale byte.
TEST(DeviceTransaction, AnswerArrivingBeforeStartReturnsIsKeptWhenAnotherThreadPushes) {
  struct Case {
    const char* what;
    bool write;
    Bytes answer;
    Reply::Kind kind;
  };
  const DeviceSettings record = SampleRecord();
  const Case cases[] = {
      {"read", false, SettingsFrame(record), Reply::Kind::kSettings},
      {"write", true, AckFrame(0), Reply::Kind::kAckOk},
  };
  for (const Case& c : cases) {
    DeviceTransaction* self = nullptr;
    int sends = 0;
    DeviceTransaction t(
        [&](const uint8_t*, std::size_t) {
          ++sends;
          for (uint8_t b : c.answer) self->ring().Push(b);
        },
        nullptr, RingProducer::kOtherThread);
    self = &t;
    // Stale bytes of an earlier answer are still dropped.
    for (uint8_t b : AckFrame(1)) t.ring().Push(b);
    t.SetPollSleep(Arrivals(t, {}));
    if (c.write)
      t.StartWrite(record);
    else
      t.StartRead();
    const TransactionResult r = t.Wait();
    EXPECT_EQ(sends, 1) << c.what;
    EXPECT_EQ(r.kind, c.kind) << c.what;
    if (c.kind == Reply::Kind::kSettings) {
      EXPECT_EQ(r.record, record) << c.what;
    }
  }
}

// Paced by arrival, on a clock that stands still unless the case moves it:
// only arriving bytes, the end of the wait or the clock can end the waiter,
// never the machine's speed.
TEST(DeviceTransaction, PacedByArrival) {
  using Clock = ArrivalPace::Clock;
  const DeviceSettings record = SampleRecord();
  Bytes settings = SettingsFrame(record);
  struct Case {
    const char* what;
    std::vector<Bytes> pieces;  // pushed one after the other by another thread
    bool endWait;               // the line fails: EndWait after the pieces
    std::chrono::seconds tick;  // the clock moves this much each time it is read
    Reply::Kind kind;
  };
  const Case cases[] = {
      {"whole answer", {settings}, false, std::chrono::seconds(0), Reply::Kind::kSettings},
      {"in pieces after noise",
       {{0x00, 0x4E}, Bytes(settings.begin(), settings.begin() + 5),
        Bytes(settings.begin() + 5, settings.end())},
       false, std::chrono::seconds(0), Reply::Kind::kSettings},
      {"half an answer, then the line fails",
       {Bytes(settings.begin(), settings.begin() + 10)}, true, std::chrono::seconds(0),
       Reply::Kind::kNone},
      {"silent reader, time runs out", {}, false, std::chrono::seconds(1), Reply::Kind::kNone},
  };
  for (const Case& c : cases) {
    RecordingLog log;
    DeviceTransaction t([](const uint8_t*, std::size_t) {}, &log, RingProducer::kOtherThread);
    t.SetPacing(WaiterPacing::kByArrival);
    Clock::time_point now{};
    std::mutex clock_mutex;
    t.SetArrivalClock([&] {
      std::lock_guard<std::mutex> lock(clock_mutex);
      now += c.tick;
      return now;
    });
    t.StartRead();
    std::thread line([&] {
      for (const Bytes& piece : c.pieces)
        for (uint8_t b : piece) t.Push(b);
      if (c.endWait) t.EndWait();
    });
    const TransactionResult r = t.Wait();
    line.join();
    EXPECT_EQ(r.kind, c.kind) << c.what;
    if (c.kind == Reply::Kind::kSettings) {
      EXPECT_EQ(r.record, record) << c.what;
      EXPECT_EQ(log.texts(), (std::vector<std::string>{kSent, FormatSettingsReport(record)}))
          << c.what;
    } else {
      EXPECT_EQ(log.texts(), std::vector<std::string>{kSent}) << c.what;
    }
  }
}

// What the waiter paced by arrival still needs, as the port's thread asks
// it: nothing before anybody waits, then the bytes that the hunt and then
// the frame lack, nothing once the answer is in (or the wait was ended).
TEST(DeviceTransaction, PacedByArrivalTellsTheProducerWhatTheWaiterStillNeeds) {
  const Bytes settings = SettingsFrame(SampleRecord());
  struct Case {
    const char* what;
    std::size_t pushed;    // bytes of the answer pushed so far
    std::size_t awaited;   // what the waiter then still needs
  };
  const Case steps[] = {
      {"the hunt lacks its four bytes", 0, ReplyWaiter::kHuntBytes},
      {"one of them came", 1, ReplyWaiter::kHuntBytes - 1},
      {"the header is judged: the frame lacks the rest", ReplyWaiter::kHuntBytes,
       settings.size() - ReplyWaiter::kHuntBytes},
      {"all but one byte", settings.size() - 1, 1},
  };
  DeviceTransaction t([](const uint8_t*, std::size_t) {}, nullptr, RingProducer::kOtherThread);
  t.SetPacing(WaiterPacing::kByArrival);
  // A clock that stands still: only bytes or the end of the wait end it.
  t.SetArrivalClock([] { return ArrivalPace::Clock::time_point{}; });
  EXPECT_EQ(t.BytesAwaited(), 0u) << "nobody waits";
  t.StartRead();
  TransactionResult result;
  std::thread waiter([&] { result = t.Wait(); });
  std::size_t pushed = 0;
  for (const Case& step : steps) {
    while (pushed < step.pushed) t.Push(settings[pushed++]);
    EXPECT_TRUE(test::Eventually([&] { return t.BytesAwaited() == step.awaited; }))
        << step.what << ": " << t.BytesAwaited();
  }
  while (pushed < settings.size()) t.Push(settings[pushed++]);
  waiter.join();
  EXPECT_EQ(result.kind, Reply::Kind::kSettings);
  EXPECT_EQ(t.BytesAwaited(), 0u) << "the answer is in";

  // A wait ended by a failed line needs nothing more.
  t.StartRead();
  std::thread ended([&] { result = t.Wait(); });
  ASSERT_TRUE(test::Eventually([&] { return t.BytesAwaited() == ReplyWaiter::kHuntBytes; }));
  t.EndWait();
  EXPECT_EQ(t.BytesAwaited(), 0u);
  ended.join();
  EXPECT_EQ(result.kind, Reply::Kind::kNone);
}

TEST(DeviceTransaction, EachTransactionHasItsOwnResult) {
  SentFrames sent;
  DeviceTransaction t(sent.Sink());
  t.SetPollSleep(Arrivals(t, {{0, AckFrame(1)}}));
  t.StartWrite(SampleRecord());
  EXPECT_EQ(t.Wait().kind, Reply::Kind::kAckFailed);
  t.SetPollSleep(Arrivals(t, {}));
  t.StartRead();
  const TransactionResult r = t.Wait();
  EXPECT_EQ(r.kind, Reply::Kind::kNone);
  EXPECT_EQ(r.text, kSent);
  EXPECT_EQ(sent.frames.size(), 2u);
}

TEST(DeviceTransaction, StoppedWaiterEndsTheWait) {
  SentFrames sent;
  RecordingLog log;
  DeviceTransaction t(sent.Sink(), &log);
  // A clock that never moves on by itself.
  t.SetPollSleep([](int, CancelToken& token) { return token.Wait([] { return false; }); });
  t.StartRead();
  t.Stop();
  const TransactionResult r = t.Wait();
  EXPECT_EQ(r.kind, Reply::Kind::kNone);
  EXPECT_FALSE(t.Running());
}

TEST(DeviceTransaction, PacedByArrivalTheWaiterRunsInWaitAndAStopBeforeItEndsTheRequest) {
  SentFrames sent;
  DeviceTransaction t(sent.Sink(), nullptr, RingProducer::kOtherThread);
  t.SetPacing(WaiterPacing::kByArrival);
  // Bytes that came before Wait wait in the ring: the answer is found.
  t.StartRead();
  EXPECT_FALSE(t.Running());  // no thread of its own
  for (const uint8_t b : SettingsFrame(SampleRecord())) t.Push(b);
  EXPECT_EQ(t.Wait().kind, Reply::Kind::kSettings);
  // Stopped before anybody waited, the request ends unanswered, and a Wait
  // afterwards returns instead of blocking.
  t.StartRead();
  t.Stop();
  TransactionResult r;
  test::RunWithin(std::chrono::seconds(60), [&] { r = t.Wait(); });
  EXPECT_EQ(r.kind, Reply::Kind::kNone);
  EXPECT_EQ(r.text, kSent);
  EXPECT_EQ(sent.frames.size(), 2u);
}

// Records what the trace hook reports.
struct RecordingTrace : TransactionObserver {
  void OnRequest(const uint8_t* frame, std::size_t length) override {
    events.push_back({"request", Bytes(frame, frame + length)});
  }
  void OnSkipped(uint8_t byte) override { events.push_back({"skipped", {byte}}); }
  void OnFrame(FrameVerdict verdict, Reply::Kind answer, const uint8_t* frame, std::size_t length) override {
    if (answer == Reply::Kind::kOtherCommand) {
      events.push_back({"other command", Bytes(frame, frame + length)});
      return;
    }
    static const std::map<FrameVerdict, const char*> names = {
        {FrameVerdict::kAccepted, "accepted"},
        {FrameVerdict::kBadChecksum, "bad checksum"},
        {FrameVerdict::kBadFixedBytes, "bad fixed bytes"},
        {FrameVerdict::kTooShort, "too short"}};
    events.push_back({names.at(verdict), Bytes(frame, frame + length)});
  }
  std::vector<std::pair<std::string, Bytes>> events;
};

TEST(DeviceTransaction, TraceTellsWhatBecameOfEachByte) {
  const Bytes bad_sum = WithBadChecksum(AckFrame(0));
  const Bytes bad_fixed = WithByte(AckFrame(0), 2, 0xFF);
  const Bytes too_short = {0x4E, 0x06, 0xFA, 0xB3, 0x01, 0x27};
  SentFrames sent;
  RecordingTrace trace;
  DeviceTransaction t(sent.Sink());
  t.SetObserver(&trace);
  // Each refused frame is discarded with everything held, so each comes on
  // its own, a few polls after the one before.
  t.SetPollSleep(Arrivals(t, {{0, {0x01, 0x4E, 0x64}}, {10, bad_sum}, {20, bad_fixed},
                              {30, too_short}, {40, AckFrame(0)}}));
  t.StartRead();
  EXPECT_EQ(t.Wait().kind, Reply::Kind::kAckOk);
  ASSERT_EQ(sent.frames.size(), 1u);
  const std::vector<std::pair<std::string, Bytes>> expected = {
      {"request", sent.frames[0]},
      {"skipped", {0x01}},           {"skipped", {0x4E}},     {"skipped", {0x64}},
      {"bad checksum", bad_sum},     {"bad fixed bytes", bad_fixed},
      {"too short", too_short},      {"accepted", AckFrame(0)}};
  EXPECT_EQ(trace.events, expected);
}

// A well-formed frame of another command is told as such, not as an
// accepted answer, and the result says the same without any text.
TEST(DeviceTransaction, AFrameOfAnotherCommandIsToldAsData) {
  const Bytes other = WithChecksum(WithByte(AckFrame(0), kCommandAt, 0x28));
  SentFrames sent;
  RecordingTrace trace;
  DeviceTransaction t(sent.Sink());
  t.SetObserver(&trace);
  t.SetPollSleep(Arrivals(t, {{0, other}}));
  t.StartRead();
  EXPECT_EQ(t.Wait().kind, Reply::Kind::kOtherCommand);
  ASSERT_EQ(trace.events.size(), 2u);
  EXPECT_EQ(trace.events[1], (std::pair<std::string, Bytes>{"other command", other}));
}

}  // namespace
}  // namespace veltrane
