/*
 * Checks the texts shown for the reader's replies. FormatSettingsReport renders a settings record
 * as ten CRLF-separated lines. A ReplyWaiter run over a ReceiveRing logs the text for an
 * acknowledgement or settings frame it finds. Most cases change a single byte of one fixed example
 * record and compare the affected line. Empty replies and replies of another command yield no text
 * and no log entry.
 */
#include "device/device_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "device/reply_waiter.h"
#include "recording_log.h"

namespace veltrane {
namespace {

// Copies the table into the record by index, then sets the password from the argument, so callers
// can vary only the password.
DeviceSettings ExampleRecord(uint16_t password = 57203) {
  DeviceSettings r;
  const uint8_t bytes[] = {0x00, 0x01, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00,
                           0x04, 0x01, 0x01, 0x05, 0xE8, 0x72};
  // Because the elements are uint8_t, sizeof gives the element count.
  for (std::size_t i = 0; i < sizeof bytes; ++i) r[i] = bytes[i];
  r.SetPassword(password);
  return r;
}

// Splits on CRLF and keeps the text after the last separator as the final element, so "a\r\nb"
// gives {"a","b"} and a trailing CRLF would add an empty last element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const auto eol = text.find("\r\n", pos);
    out.push_back(text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
    if (eol == std::string::npos) return out;
    pos = eol + 2;
  }
}

TEST(SettingsReport, TenLinesOfTheExampleRecord) {
  const std::string text = FormatSettingsReport(ExampleRecord());
  const std::vector<std::string> expected = {
      u8"密码：57203",        u8"工作模式：读卡号模式", u8"触发模式：自动",
      u8"通道数量：3",        u8"通道：1,2,3,",        u8"屏蔽响应：停用",
      u8"同步卡号：不启用",   u8"韦根协议：26",        u8"遥控：启用",
      u8"输出控制：延时5秒"};
  EXPECT_EQ(Lines(text), expected);
  // The report's last line carries no CRLF of its own.
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

TEST(SettingsReport, FieldRules) {
  struct Case {
    const char* what;
    std::size_t byte;
    uint8_t value;
    std::size_t line;
    const char* expected;
  };
  const Case cases[] = {
      {"no channels", 2, 0, 3, u8"通道数量：0"},
      {"no channels, no numbers", 2, 0, 4, u8"通道："},
      {"count is signed", 2, 0xFF, 3, u8"通道数量：-1"},
      {"negative count prints no numbers", 2, 0xFF, 4, u8"通道："},
      {"count above the slots prints the three slots", 2, 5, 4, u8"通道：1,2,3,"},
      {"count above the slots keeps its number", 2, 5, 3, u8"通道数量：5"},
      {"channel numbers are signed", 3, 0xFE, 4, u8"通道：-2,2,3,"},
      {"Wiegand 2 is 34", 9, 2, 7, u8"韦根协议：34"},
      {"Wiegand 0 is 34", 9, 0, 7, u8"韦根协议：34"},
      {"delay 0 is off", 11, 0, 9, u8"输出控制：无"},
      {"delay is signed", 11, 200, 9, u8"输出控制：延时-56秒"},
      {"read content mode", 0, 7, 1, u8"工作模式：读内容模式"},
      {"key trigger", 1, 0, 2, u8"触发模式：按键"},
      {"repeat block on", 6, 1, 5, u8"屏蔽响应：启用"},
      {"card sync on", 7, 2, 6, u8"同步卡号：启用"},
      {"remote off", 10, 0, 8, u8"遥控：不启用"},
  };
  // Each case starts from a fresh example record, so exactly one byte differs from it. at() throws
  // if the report has fewer lines, which fails the test instead of reading past the end.
  for (const Case& c : cases) {
    DeviceSettings r = ExampleRecord();
    r[c.byte] = c.value;
    EXPECT_EQ(Lines(FormatSettingsReport(r)).at(c.line), c.expected) << c.what;
  }
}

TEST(SettingsReport, PasswordIsUnsigned) {
  EXPECT_EQ(Lines(FormatSettingsReport(ExampleRecord(40000)))[0], u8"密码：40000");
  EXPECT_EQ(Lines(FormatSettingsReport(ExampleRecord(65535)))[0], u8"密码：65535");
}

// The text the waiter leaves after meeting the frame, which starts `skip`
// bytes into the ring.
std::string ReportOf(const std::vector<uint8_t>& frame, std::size_t skip = 0) {
  ReceiveRing ring;
  // The filler bytes and the Discard move the ring's start so that the frame begins `skip` bytes
  // in. With skip 90, the settings frame wraps across the ring's end.
  for (std::size_t i = 0; i < skip; ++i) ring.Push(0xEE);
  ring.Discard();
  for (uint8_t b : frame) ring.Push(b);
  RecordingLog log;
  ReplyWaiter waiter(ring, log);
  // The poll callback always returns true, and log.last() is the most recent text written.
  waiter.Run([](int) { return true; });
  return log.last();
}

TEST(DeviceReport, Acknowledgements) {
  struct Case {
    uint8_t operation, result;
    const char* expected;
  };
  for (const Case& c : {Case{1, 0, u8"设置成功"}, Case{1, 1, u8"设置失败"},
                        Case{1, 0xFF, u8"设置失败"}, Case{0x80, 0, u8"设置成功"}}) {
    std::vector<uint8_t> f = AckFrame(c.result);
    // The operation byte is overwritten before WithChecksum recomputes the checksum, so the
    // spoiled frame still passes the checksum check. Result 0 gives the success text for both 1
    // and 0x80; results 1 and 0xFF give the failure text.
    f[6] = c.operation;
    EXPECT_EQ(ReportOf(WithChecksum(f)), c.expected) << int(c.operation) << "/" << int(c.result);
  }
}

TEST(DeviceReport, SettingsReplyAcrossTheRingsEnd) {
  const DeviceSettings r = ExampleRecord();
  EXPECT_EQ(ReportOf(SettingsFrame(r), 90), FormatSettingsReport(r));
}

TEST(DeviceReport, RepliesThatShowNothing) {
  // A default Reply yields empty text.
  EXPECT_EQ(ReplyText(Reply{}), "");
  Reply other;
  other.kind = Reply::Kind::kOtherCommand;
  EXPECT_EQ(ReplyText(other), "");
  RecordingLog log;
  // A reply of another command writes nothing to the log.
  ReportDeviceReply(other, log);
  EXPECT_TRUE(log.texts().empty());
}

}  // namespace
}  // namespace veltrane
