#include <gtest/gtest.h>

#include <set>
#include <string>

#include "serial/port_cause.h"

namespace veltrane {
namespace {

constexpr char kFullStop[] = u8"。";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every cause is worded, in both places, and no two causes alike: a cause
// left out of the table would read as a system error, two alike would hide
// which one it was.
TEST(PortCauseText, EveryCauseHasWordsOfItsOwn) {
  std::set<std::string> opens, lines;
  for (int i = 0; i <= static_cast<int>(PortCause::kTlsHandshakeFailed); ++i) {
    const PortError error{static_cast<PortCause>(i), 0};
    SCOPED_TRACE(i);
    const std::string open = OpenCauseText(error);
    const std::string line = LineCauseText(error);
    EXPECT_FALSE(line.empty());
    EXPECT_FALSE(EndsWith(line, kFullStop)) << line;  // it is followed by the system's words
    EXPECT_TRUE(lines.insert(line).second) << line;
    if (error.cause == PortCause::kInUse) {
      EXPECT_EQ(open, "");  // "串口已被占用" says it
      continue;
    }
    EXPECT_TRUE(EndsWith(open, kFullStop)) << open;
    EXPECT_TRUE(opens.insert(open).second) << open;
  }
}

TEST(PortCauseText, WordsBothPlaces) {
  const struct {
    PortError error;
    const char* open;
    const char* line;
  } cases[] = {
      {{PortCause::kNoDevice, 2}, u8"该串口设备不存在（未选择串口，或设备已拔出）。", u8"该串口设备不存在"},
      {{PortCause::kTimedOut, 110},
       u8"设备服务器在 3 秒内没有接受连接。",
       u8"设备服务器没有应答"},
      {{PortCause::kConnectionLost, 104}, u8"网络连接已断开。", u8"网络连接已断开"},
      {{PortCause::kFlooded, 0},
       u8"设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。",
       u8"设备服务器在设置串口时不停地发送数据（地址或端口可能不对）"},
      {{PortCause::kTlsPinMismatch, 0}, u8"设备服务器的证书与指定的指纹不符。",
       u8"设备服务器的证书与指定的指纹不符"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenCauseText(c.error), c.open);
    EXPECT_EQ(LineCauseText(c.error), c.line);
  }
}

TEST(PortCauseText, AnOtherSystemErrorIsToldByItsCode) {
  const std::string word = kSystemCodeWord;
  EXPECT_EQ(OpenCauseText({PortCause::kSystem, 5}), u8"打开串口时发生系统错误（" + word + u8" 5）。");
  EXPECT_EQ(LineCauseText({PortCause::kSystem, -7}), u8"系统错误（" + word + u8" -7）");
  EXPECT_EQ(LineCauseText({static_cast<PortCause>(999), 12}), u8"系统错误（" + word + u8" 12）");
}

}  // namespace
}  // namespace veltrane
