/*
 * Checks the card operations against ScriptedIssuer, whose writes, log text, buzzer calls and
 * message boxes all land in one event list. Each test therefore sees both what was sent and the
 * order of what the user sees. The fixture clears the shared LastWiegandNumber before and after
 * every test, since reads set it and CopyWiegand reads it. Init and read tests compare whole
 * parameter blocks byte for byte, and read cases trace the report and the Wiegand text. The last
 * test ties each result code to its name and message.
 */
#include "card/card_operations.h"

#include <gtest/gtest.h>

#include <optional>

#include "card_fakes.h"
#include "device/settings_fields.h"

namespace veltrane {
namespace {

using test::Events;

class CardOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { LastWiegandNumber.clear(); }
  void TearDown() override { LastWiegandNumber.clear(); }

  Events events;
  test::ScriptedIssuer issuer{events};
  test::RecordingLogBox log{events};
  test::RecordingBoxes boxes{events};
};

// Radio address 47867 is set on every record, and the init cases show it never reaches the block.
DeviceSettings Settings(uint8_t sensitivity, uint16_t password, uint8_t wiegand = 1) {
  DeviceSettings s;
  s[DeviceSettings::kSensitivity] = sensitivity;
  s[DeviceSettings::kWiegand] = wiegand;
  s.SetPassword(password);
  s.SetRadioAddr(47867);
  return s;
}

// ---- Initialise ---------------------------------------------------------

struct InitCase {
  const char* name;
  DeviceSettings settings;
  uint8_t password_lo, password_hi, card_sensitivity;
};

TEST_F(CardOperationsTest, InitSendsExactlyTheInitBlock) {
  DeviceSettings other_radio = Settings(0, 1);
  other_radio.SetRadioAddr(0x1234);  // a config.ini with another address
  // Card sensitivity is the settings byte shifted left with bit 0 set, kept to one byte: 7 gives
  // 0x0F, 2 gives 0x05, and 0xFF gives 0x1FF, cut to 0xFF. The password goes low byte first, so
  // 0x1234 sends 34 then 12.
  const InitCase cases[] = {
      {"lowest level, enhancement off", Settings(7, 1), 0x01, 0x00, 0x0F},
      {"highest level, enhancement on", Settings(0, 1), 0x01, 0x00, 0x01},
      {"password above 255, low byte first", Settings(2, 0x1234), 0x34, 0x12, 0x05},
      {"largest password", Settings(3, 65535), 0xFF, 0xFF, 0x07},
      {"stray high bits stay within the byte", Settings(0xFF, 1), 0x01, 0x00, 0xFF},
      {"radio address is the system's, not the record's", other_radio, 0x01, 0x00, 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives across all cases, so the recorded blocks are cleared each time.
    issuer.blocks.clear();
    InitCard(c.settings, issuer, log, boxes);
    ASSERT_EQ(issuer.blocks.size(), 1u);

    // Every byte not set here must be zero, so any stray byte in the sent block fails the
    // comparison.
    CardParamBlock expected;
    expected[0] = 0x81;
    expected[1] = 0xE8;
    expected[2] = 0x72;
    expected[3] = c.password_lo;
    expected[4] = c.password_hi;
    expected[5] = c.card_sensitivity;
    expected[6] = 0;
    expected[121] = 6;
    EXPECT_EQ(issuer.blocks[0].bytes, expected.bytes);
  }
}

TEST_F(CardOperationsTest, InitSuccessShowsTextThenBuzzes) {
  InitCard(Settings(0, 1), issuer, log, boxes);
  // On success the text is shown before the buzz, and outcome 1 means success.
  EXPECT_EQ(events, (Events{"write", u8"log:卡片设置成功", "buzzer:1,1"}));
}

TEST_F(CardOperationsTest, InitFailureEmptiesLogBuzzesThenShowsError) {
  // Code 4 comes back in the result. The log is emptied, buzzer outcome 2 signals failure, then
  // the error box follows, and 4 has no name so it reads as other error.
  issuer.codes = {4};
  EXPECT_EQ(InitCard(Settings(0, 1), issuer, log, boxes).code, 4);
  EXPECT_EQ(events, (Events{"write", "log:", "buzzer:2,1", u8"box[错误]:其它错误"}));
}

// ---- Read -----------------------------------------------------------------

TEST_F(CardOperationsTest, ReadSendsOnlyTheReadCommand) {
  ReadCardNumber(1, issuer, log, boxes);
  ASSERT_EQ(issuer.blocks.size(), 1u);
  CardParamBlock expected;
  // A read sends a block that is zero apart from command 0x82.
  expected[0] = 0x82;
  EXPECT_EQ(issuer.blocks[0].bytes, expected.bytes);
  EXPECT_EQ(events.front(), "write");
  EXPECT_EQ(events[1], "buzzer:1,1");  // buzzer first, then the report
  EXPECT_EQ(events[2].rfind("log:", 0), 0u);
}

// One read: the bytes, version and sensitivity the issuer returns, the Wiegand setting passed in,
// and the expected report and copy value.
struct ReadCase {
  const char* name;
  std::array<uint8_t, 4> number;
  uint8_t version;
  uint8_t sensitivity;
  uint8_t wiegand;
  const char* report;
  const char* wiegand_number;
};

TEST_F(CardOperationsTest, ReadReportsCardAsShown) {
  // Wiegand 26 uses bytes 1-3 only: two zeros, byte 1 as three digits, then bytes 2-3 as five, so
  // 34 56 78 gives 00 052 22136. Wiegand 34 prints all four bytes as one ten-digit decimal, so
  // 0x12345678 gives 0305419896. Settings 0 and 3 print no Wiegand line.
  const ReadCase cases[] = {
      {"worked example, Wiegand 26", {0x12, 0x34, 0x56, 0x78}, 3, 0x05, 1,
       u8"卡号:12345678\r\n韦根26：0005222136\r\n增强灵敏度:开\r\n灵敏度：中\r\n版本:3\r\n", "0005222136"},
      {"worked example, Wiegand 34", {0x12, 0x34, 0x56, 0x78}, 3, 0x05, 2,
       u8"卡号:12345678\r\n韦根34：0305419896\r\n增强灵敏度:开\r\n灵敏度：中\r\n版本:3\r\n", "0305419896"},
      {"worked example, no Wiegand format", {0x12, 0x34, 0x56, 0x78}, 3, 0x05, 0,
       u8"卡号:12345678\r\n增强灵敏度:开\r\n灵敏度：中\r\n版本:3\r\n", ""},
      {"unknown Wiegand setting", {0x12, 0x34, 0x56, 0x78}, 3, 0x05, 3,
       u8"卡号:12345678\r\n增强灵敏度:开\r\n灵敏度：中\r\n版本:3\r\n", ""},
      {"W34 top bit set", {0x80, 0x00, 0x00, 0x01}, 1, 0x01, 2,
       u8"卡号:80000001\r\n韦根34：2147483649\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", "2147483649"},
      {"W34 all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 1, 0x01, 2,
       u8"卡号:FFFFFFFF\r\n韦根34：4294967295\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", "4294967295"},
      {"W26 all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 1, 0x01, 1,
       u8"卡号:FFFFFFFF\r\n韦根26：0025565535\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", "0025565535"},
      {"W26 zeros", {0, 0, 0, 0}, 1, 0x01, 1,
       u8"卡号:00000000\r\n韦根26：0000000000\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", "0000000000"},
      {"W34 zeros", {0, 0, 0, 0}, 1, 0x01, 2,
       u8"卡号:00000000\r\n韦根34：0000000000\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", "0000000000"},
      {"W26 ignores the first byte", {0xFF, 0x00, 0x00, 0x01}, 1, 0x01, 1,
       u8"卡号:FF000001\r\n韦根26：0000000001\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", "0000000001"},
      {"sensitivity 0x0F: off, low", {0xAB, 0xCD, 0xEF, 0x01}, 1, 0x0F, 0,
       u8"卡号:ABCDEF01\r\n增强灵敏度:关\r\n灵敏度：低\r\n版本:1\r\n", ""},
      {"sensitivity 0x00: on, high", {0, 0, 0, 1}, 1, 0x00, 0,
       u8"卡号:00000001\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", ""},
      {"sensitivity bits 0 and 4-7 ignored", {0, 0, 0, 1}, 1, 0xF1, 0,
       u8"卡号:00000001\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:1\r\n", ""},
      {"sensitivity 0x0B: off, fairly high", {0, 0, 0, 1}, 1, 0x0B, 0,
       u8"卡号:00000001\r\n增强灵敏度:关\r\n灵敏度：较高\r\n版本:1\r\n", ""},
      {"version is unsigned", {0, 0, 0, 1}, 0xFF, 0x01, 0,
       u8"卡号:00000001\r\n增强灵敏度:开\r\n灵敏度：高\r\n版本:255\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Every read overwrites the copy value, so "stale" must be gone afterwards, replaced by an
    // empty string for settings 0 and 3.
    LastWiegandNumber = "stale";
    issuer.number = c.number;
    issuer.version = c.version;
    // In the returned sensitivity byte, bit 3 set reads as enhancement off and bits 1-2 give the
    // level from high (0) to low (3). For example, 0x0B is off with level 1, fairly high.
    issuer.sensitivity = c.sensitivity;
    const CardResult result = ReadCardNumber(c.wiegand, issuer, log, boxes);
    EXPECT_EQ(events.back(), std::string("log:") + c.report);
    // The values other faces print say what the report says.
    const std::string report = c.report;
    EXPECT_EQ(result.code, 0);
    // The first 17 bytes are "卡号:" (seven bytes in UTF-8), eight hex digits and CR LF.
    EXPECT_EQ(report.substr(0, 17), "卡号:" + result.CardNumberHex() + "\r\n");
    EXPECT_EQ(result.Version(), c.version);
    EXPECT_NE(report.find(result.EnhanceOn() ? u8"增强灵敏度:开" : u8"增强灵敏度:关"), std::string::npos);
    EXPECT_NE(report.find(std::string(u8"灵敏度：") + kSensitivityWords[result.SensitivityLevel()].chinese + "\r\n"),
              std::string::npos);
    EXPECT_EQ(LastWiegandNumber, c.wiegand_number);
    // FormatWiegandNumber gives the same text straight from the four bytes.
    EXPECT_EQ(FormatWiegandNumber(c.number.data(), c.wiegand), c.wiegand_number);
  }
}

TEST_F(CardOperationsTest, FailedReadKeepsTheEarlierNumberForCopy) {
  ReadCardNumber(1, issuer, log, boxes);
  ASSERT_EQ(LastWiegandNumber, "0005222136");

  events.clear();
  issuer.codes = {5};
  issuer.number = {0x99, 0x99, 0x99, 0x99};
  // Code 5 fails the read, so the number scripted here is never reported and the earlier Wiegand
  // value stays available for copying.
  ReadCardNumber(2, issuer, log, boxes);
  EXPECT_EQ(events, (Events{"write", "log:", "buzzer:2,1", u8"box[错误]:没有搜索到卡片"}));
  EXPECT_EQ(LastWiegandNumber, "0005222136");

  test::FakeClipboard clipboard;
  CopyWiegand(clipboard, boxes);
  EXPECT_EQ(clipboard.content, "0005222136");
}

TEST_F(CardOperationsTest, ReadWithoutWiegandFormatLeavesNothingToCopy) {
  ReadCardNumber(1, issuer, log, boxes);
  // A read without a Wiegand format clears the value left by the read before it. Copy then never
  // tries the clipboard and asks for a card instead.
  ReadCardNumber(0, issuer, log, boxes);
  EXPECT_EQ(LastWiegandNumber, "");

  events.clear();
  test::FakeClipboard clipboard;
  CopyWiegand(clipboard, boxes);
  EXPECT_TRUE(clipboard.attempts.empty());
  EXPECT_EQ(events, (Events{u8"box[]:请读卡片"}));
}

// ---- Copy -----------------------------------------------------------------

TEST_F(CardOperationsTest, CopyPutsTheBareNumberOnTheClipboard) {
  ReadCardNumber(2, issuer, log, boxes);
  events.clear();
  test::FakeClipboard clipboard;
  CopyWiegand(clipboard, boxes);
  // The clipboard gets the digits alone, and is tried only once.
  EXPECT_EQ(clipboard.attempts, (std::vector<std::string>{"0305419896"}));
  EXPECT_EQ(events, (Events{u8"box[]:复制成功"}));
}

TEST_F(CardOperationsTest, CopyRefusedByClipboardSaysSo) {
  LastWiegandNumber = "0005222136";
  // A clipboard that refuses the text produces the copy-failed box.
  test::FakeClipboard clipboard(/*accepts=*/false);
  CopyWiegand(clipboard, boxes);
  EXPECT_EQ(events, (Events{u8"box[]:复制失败"}));
}

// ---- Result codes ---------------------------------------------------------

// The library's numbers tied to their names and texts: a code the library
// does not explain matches no name and reads "其它错误".
TEST(CardIssuerErrorTest, EveryCodeHasItsNameAndText) {
  using C = CardIssuerCode;
  // Codes 4 and 10, -1, and the byte's extremes 127 and -128 have no name, and all read as other
  // error.
  const struct {
    int code;
    std::optional<CardIssuerCode> named;
    const char* text;
  } cases[] = {
      {1, C::kNotConnected, u8"发卡器未接上"}, {2, C::kSendFailed, u8"发送失败"},
      {3, C::kSendTimedOut, u8"发送超时"},     {4, std::nullopt, u8"其它错误"},
      {5, C::kNoCard, u8"没有搜索到卡片"},     {6, C::kBadCardData, u8"读卡数据错误"},
      {7, C::kWrongCardType, u8"卡片类型不对"}, {8, C::kChargeFailed, u8"卡充值失败"},
      {9, C::kBadCommand, u8"命令错误"},       {10, std::nullopt, u8"其它错误"},
      {127, std::nullopt, u8"其它错误"},       {-1, std::nullopt, u8"其它错误"},
      {-128, std::nullopt, u8"其它错误"},
  };
  const C names[] = {C::kCarriedOut,   C::kNotConnected,  C::kSendFailed,   C::kSendTimedOut, C::kNoCard,
                     C::kBadCardData, C::kWrongCardType, C::kChargeFailed, C::kBadCommand};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Events events;
    test::RecordingBoxes boxes(events);
    ShowCardIssuerError(c.code, boxes);
    EXPECT_EQ(events, (Events{std::string(u8"box[错误]:") + c.text}));
    CardResult result;
    result.code = c.code;
    // Every code in the table is nonzero, and none counts as ok.
    EXPECT_FALSE(result.ok());
    // Is matches a code only to its own name. An unnamed code matches none, not even kCarriedOut.
    for (const C name : names) EXPECT_EQ(result.Is(name), c.named == name) << static_cast<int>(name);
  }
  // A default-built result counts both as ok and as kCarriedOut, which no code in the table does.
  CardResult done;
  EXPECT_TRUE(done.ok());
  EXPECT_TRUE(done.Is(C::kCarriedOut));
}

}  // namespace
}  // namespace veltrane
