// The stand-in card-issuer library, driven the way the tool drives it: loaded
// through the binding, commands through the card operations, the simulated
// card changed with veltrane-card-sim between calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "card/card_issuer_lib.h"
#include "card/card_operations.h"
#include "card_fakes.h"
#include "subprocess.h"
#include "tests/support/file_text.h"
#include "tools/card-issuer-sim/sim_state.h"

namespace veltrane {
namespace {

using test::Events;
using test::ReadFileText;
using test::WriteFileText;

// Each test gets its own scratch directory and state file, and the environment points the
// simulated library at that file for the length of the test.
class CardIssuerSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LastWiegandNumber is shared by every read, so it is cleared at both ends to keep tests
    // apart.
    LastWiegandNumber.clear();
    state_path = dir / "issuer.state";
    setenv("VELTRANE_CARD_SIM_STATE", state_path.c_str(), 1);
    // A result script left in the environment would make reads fail unexpectedly.
    unsetenv("VELTRANE_CARD_SIM_RESULT");
    Load();
  }
  void TearDown() override {
    lib.reset();
    unsetenv("VELTRANE_CARD_SIM_STATE");
    unsetenv("VELTRANE_CARD_SIM_RESULT");
    LastWiegandNumber.clear();
  }

  // A fresh binding, as a new run of the tool makes.
  void Load() {
    // The old binding is released before the new one loads, so the library starts over and only
    // the state file carries the card from one load to the next.
    lib.reset();
    lib = std::make_unique<CCardIssuerLib>(SIM_LIBRARY);
    ASSERT_TRUE(lib->Bound());
    calls = std::make_unique<CardIssuerLibCalls>(*lib);
  }

  test::ProcessResult Cli(std::vector<std::string> args) {
    return test::RunProcess(SIM_CLI, args, dir.path(), {{"VELTRANE_CARD_SIM_STATE", state_path}});
  }

  // Reads the card; returns the log text or the error box's text.
  std::string Read(uint8_t wiegand = 1) {
    events.clear();
    ReadCardNumber(wiegand, *calls, log, boxes);
    // With the real library the buzzer writes no events, so the last event is the log text on
    // success or the error box on failure.
    return events.empty() ? "" : events.back();
  }

  test::TempDir dir;
  std::string state_path;
  Events events;
  test::RecordingLogBox log{events};
  test::RecordingBoxes boxes{events};
  std::unique_ptr<CCardIssuerLib> lib;
  std::unique_ptr<CardIssuerLibCalls> calls;
};

TEST_F(CardIssuerSimTest, InitThenReadReturnsWhatWasWrittenAlsoInALaterRun) {
  // With no state file yet, the card reads number 12345678, version 1, and high sensitivity with
  // enhancement on.
  EXPECT_EQ(Read(), u8"log:卡号:12345678\r\n韦根26：0005222136\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n");

  DeviceSettings settings;
  settings[DeviceSettings::kSensitivity] = 0x06;  // level "medium", enhancement off
  settings.SetPassword(0x1234);
  events.clear();
  InitCard(settings, *calls, log, boxes);
  EXPECT_EQ(events, (Events{u8"log:卡片设置成功"}));

  const auto written = u8"log:卡号:12345678\r\n韦根26：0005222136\r\n增强灵敏度:关\r\n灵敏度：中\r\n版本:1\r\n";
  EXPECT_EQ(Read(), written);
  Load();
  EXPECT_EQ(Read(), written);

  const cardsim::SimState state = cardsim::ParseState(ReadFileText(state_path));
  EXPECT_TRUE(state.card.initialised);
  // The stored address matches the bytes E8 72 that every init block carries, low byte first,
  // whatever address the settings hold.
  EXPECT_EQ(state.card.radio_addr, 0x72E8);
  EXPECT_EQ(state.card.password, 0x1234);
  // Settings value 0x06 becomes the card byte (0x06 << 1) | 1 = 0x0D.
  EXPECT_EQ(state.card.sensitivity, 0x0D);
  // Init, read, read: each followed by the success buzz.
  EXPECT_EQ(state.buzzer_log, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}

TEST_F(CardIssuerSimTest, CommandLineChangesTheCardAndScriptsFailures) {
  ASSERT_EQ(Cli({"number", "0A0B0C0D"}).status, 0);
  // Wiegand 34 prints the four bytes as one decimal padded to ten digits: 0x0A0B0C0D is 168496141,
  // shown as 0168496141.
  EXPECT_EQ(Read(2), u8"log:卡号:0A0B0C0D\r\n韦根34：0168496141\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n");

  ASSERT_EQ(Cli({"off"}).status, 0);
  EXPECT_EQ(Read(), u8"box[错误]:没有搜索到卡片");
  ASSERT_EQ(Cli({"on"}).status, 0);
  // "fail 3 -1" queues codes for the next two calls. -1 has no name and reads as other error, and
  // the third read succeeds again.
  ASSERT_EQ(Cli({"fail", "3", "-1"}).status, 0);
  EXPECT_EQ(Read(), u8"box[错误]:发送超时");
  EXPECT_EQ(Read(), u8"box[错误]:其它错误");
  EXPECT_EQ(Read().rfind(u8"log:卡号:0A0B0C0D", 0), 0u);

  const test::ProcessResult buzzer = Cli({"buzzer"});
  // Outcome 1 is success and 2 is failure, one line per read made so far in this test.
  EXPECT_EQ(buzzer.out, "1 1 success\n2 1 failure\n2 1 failure\n2 1 failure\n1 1 success\n");

  EXPECT_NE(Cli({"fail", "x"}).status, 0);
  // Nine hex digits are more than a four-byte card number holds.
  EXPECT_NE(Cli({"number", "123456789"}).status, 0);
}

TEST_F(CardIssuerSimTest, EnvironmentScriptRunsOneCodePerCallAndKeepsItsLast) {
  // Each call takes the next code, and the last one, 0, keeps answering after the list runs out.
  setenv("VELTRANE_CARD_SIM_RESULT", "6,0", 1);
  EXPECT_EQ(Read(), u8"box[错误]:读卡数据错误");
  EXPECT_EQ(Read().rfind("log:", 0), 0u);
  EXPECT_EQ(Read().rfind("log:", 0), 0u);

  setenv("VELTRANE_CARD_SIM_RESULT", "7", 1);  // a new script starts afresh
  EXPECT_EQ(Read(), u8"box[错误]:卡片类型不对");
  EXPECT_EQ(Read(), u8"box[错误]:卡片类型不对");
  unsetenv("VELTRANE_CARD_SIM_RESULT");
  EXPECT_EQ(Read().rfind("log:", 0), 0u);
}

TEST_F(CardIssuerSimTest, DamagedOrUnwritableStateFileStillAnswers) {
  // Fields that fail to parse fall back to their defaults for number and version, while the valid
  // sensitivity 0F (enhancement off, low) is kept.
  WriteFileText(state_path,
                "card_number=zz\ncard_version=999\n\x01\x02\xff garbage\n=\ncard_present=1\n"
                "card_sensitivity=0F\nbuzzer=1:,:,3");
  EXPECT_EQ(Read(), u8"log:卡号:12345678\r\n韦根26：0005222136\r\n增强灵敏度:关\r\n灵敏度：低\r\n版本:1\r\n");
  // What it rewrote reads back the same.
  const std::string rewritten = ReadFileText(state_path);
  // Formatting what was parsed gives back the same text, so the rewritten file is stable.
  EXPECT_EQ(cardsim::FormatState(cardsim::ParseState(rewritten)), rewritten);

  // A state file that cannot be written does not stop the library from answering.
  setenv("VELTRANE_CARD_SIM_STATE", (dir / "no-such-dir/issuer.state").c_str(), 1);
  EXPECT_EQ(Read().rfind(u8"log:卡号:12345678", 0), 0u);
  InitCard(DeviceSettings{}, *calls, log, boxes);
  EXPECT_EQ(events.back(), u8"log:卡片设置成功");
}

}  // namespace
}  // namespace veltrane
