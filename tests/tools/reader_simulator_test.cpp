// The simulated reader on its pseudo-terminal, driven through a plain
// termios client as the tool's serial port would drive it.
#include "tools/reader-sim/reader_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "device/frames.h"
#include "tests/support/pty_client.h"
#include "tests/support/waiting.h"

namespace veltrane {
namespace {

using test::ToBytes;
using Bytes = std::vector<uint8_t>;
using test::PtyClient;
using Clock = std::chrono::steady_clock;

DeviceSettings SampleRecord() {
  DeviceSettings r;
  for (std::size_t i = 0; i < DeviceSettings::kSize; ++i) r[i] = static_cast<uint8_t>(0x30 + i);
  return r;
}

ReaderSimulatorOptions WithFault(const char* fault) {
  ReaderSimulatorOptions options;
  options.fault = *ParseFault(fault);
  return options;
}

TEST(ReaderSimulatorTest, AnswersReadsAndTakesWritesOver) {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> received;
  ReaderSimulatorOptions options;
  options.onRequest = [&](const std::vector<uint8_t>& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(frame);
  };
  ReaderSimulator sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  PtyClient client(sim.SlavePath());
  ASSERT_TRUE(client.ok());

  ASSERT_TRUE(client.Write(BuildReadRequest()));
  EXPECT_EQ(client.Read(kSettingsReplySize), ToBytes(BuildSettingsReply(FactorySettings())));

  // Noise on the line and a request that arrives in two pieces.
  const auto write = BuildWriteRequest(SampleRecord());
  const uint8_t noise[] = {0x00, 0x21, 0x7F};
  ASSERT_TRUE(client.Write(noise, sizeof noise));
  ASSERT_TRUE(client.Write(write.data(), 10));
  ASSERT_TRUE(client.Write(write.data() + 10, write.size() - 10));
  EXPECT_EQ(client.Read(kAcknowledgementSize), ToBytes(BuildAcknowledgement(kResultSuccess)));

  ASSERT_TRUE(client.Write(BuildReadRequest()));
  EXPECT_EQ(client.Read(kSettingsReplySize), ToBytes(BuildSettingsReply(SampleRecord())));

  EXPECT_EQ(sim.Settings(), SampleRecord());
  EXPECT_EQ(sim.RequestCount(), 3u);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[1], ToBytes(write));
}

TEST(ReaderSimulatorTest, StartsFromTheGivenRecordAndServesAReopenedPort) {
  ReaderSimulatorOptions options;
  options.settings = SampleRecord();
  ReaderSimulator sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  for (int session = 0; session < 2; ++session) {
    PtyClient client(sim.SlavePath());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Write(BuildReadRequest()));
    EXPECT_EQ(client.Read(kSettingsReplySize), ToBytes(BuildSettingsReply(SampleRecord())))
        << "session " << session;
  }
}

TEST(ReaderSimulatorTest, PacesAtLineRate) {
  // Byte by byte, and in pieces: one that divides the reply, one that
  // leaves a shorter last piece, one longer than the reply.
  for (const std::size_t piece : {1, 4, 7, 32}) {
    SCOPED_TRACE(piece);
    ReaderSimulatorOptions options;
    options.piece = piece;
    ReaderSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    PtyClient client(sim.SlavePath());
    const auto start = Clock::now();
    ASSERT_TRUE(client.Write(BuildReadRequest()));
    EXPECT_EQ(client.Read(kSettingsReplySize), ToBytes(BuildSettingsReply(FactorySettings())));
    // A lower bound only: 26 bytes cannot cross a 38400-baud line faster,
    // in whatever pieces they are handed on.
    EXPECT_GE(Clock::now() - start, kLineByteTime * kSettingsReplySize);
    // Counted once its write has returned, which may be after the read.
    EXPECT_TRUE(test::Eventually([&] { return sim.BytesSent() == kSettingsReplySize; }));
    // Nothing follows the reply.
    EXPECT_TRUE(client.Read(1, std::chrono::milliseconds(50)).empty());
  }
}

// Each fault as the tool's port sees it: the bytes that arrive for one read
// or write request.
TEST(ReaderSimulatorTest, DeliversEachFaultOnTheLine) {
  struct Case {
    const char* fault;
    bool write;
  };
  const Case cases[] = {
      {"bad-checksum", false}, {"stray:3", false}, {"wrong-command", false},
      {"failure", true},       {"split:30", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ReaderSimulatorOptions options = WithFault(c.fault);
    ReaderSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    PtyClient client(sim.SlavePath());
    ReaderRequest request;
    Bytes frame = ToBytes(BuildReadRequest());
    if (c.write) {
      request.kind = ReaderRequest::Kind::kWrite;
      request.record = SampleRecord();
      frame = ToBytes(BuildWriteRequest(SampleRecord()));
    }
    const auto expected = ReaderDevice(options.settings, options.fault).Handle(request);
    ASSERT_TRUE(expected);
    const auto start = Clock::now();
    ASSERT_TRUE(client.Write(frame.data(), frame.size()));
    EXPECT_EQ(client.Read(expected->bytes.size()), expected->bytes);
    EXPECT_GE(Clock::now() - start, expected->pause);
    // Nothing follows the reply.
    EXPECT_TRUE(client.Read(1, std::chrono::milliseconds(50)).empty());
  }
}

TEST(ReaderSimulatorTest, NoAnswerStaysSilent) {
  ReaderSimulator sim(WithFault("no-answer"));
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  PtyClient client(sim.SlavePath());
  ASSERT_TRUE(client.Write(BuildWriteRequest(SampleRecord())));
  EXPECT_TRUE(client.Read(1, std::chrono::milliseconds(300)).empty());
  EXPECT_EQ(sim.RequestCount(), 1u);
  EXPECT_EQ(sim.Settings(), FactorySettings());
}

TEST(ReaderSimulatorTest, HangsUpAfterTheGivenByteCount) {
  ReaderSimulator sim(WithFault("hangup:5"));
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  PtyClient client(sim.SlavePath());
  ASSERT_TRUE(client.Write(BuildReadRequest()));
  const Bytes got = client.Read(kSettingsReplySize);
  EXPECT_TRUE(client.hung_up());
  const Bytes full = ToBytes(BuildSettingsReply(FactorySettings()));
  EXPECT_EQ(got, Bytes(full.begin(), full.begin() + 5));
  EXPECT_TRUE(sim.WaitFinished(test::kPatience));
  EXPECT_TRUE(sim.HungUp());
  EXPECT_EQ(sim.BytesSent(), 5u);
  // Like an unplugged adapter: writes fail from now on.
  const auto read = BuildReadRequest();
  EXPECT_FALSE(client.Write(read.data(), read.size()));
}

TEST(ReaderSimulatorTest, StopCutsALongPauseShort) {
  ReaderSimulator sim(WithFault("split:600000"));
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  PtyClient client(sim.SlavePath());
  ASSERT_TRUE(client.Write(BuildReadRequest()));
  EXPECT_EQ(client.Read(kSettingsReplySize / 2).size(), kSettingsReplySize / 2);
  auto stopped = std::async(std::launch::async, [&] { sim.Stop(); });
  EXPECT_EQ(stopped.wait_for(test::kPatience), std::future_status::ready);
  stopped.wait();
}

}  // namespace
}  // namespace veltrane
