/*
 * Builds the log box text for a reader's reply: an acknowledgement becomes a fixed success or
 * failure phrase, a settings record a multi-line report, and any other reply gives an empty
 * string. ReportDeviceReply first asks the sink whether it wants text, so no report is built
 * otherwise, and leaves the current text in place when the result is empty.
 */
#include "device/device_report.h"

#include <cstdint>

#include "device/settings_fields.h"

namespace veltrane {

namespace {

std::string Decimal(long v) { return std::to_string(v); }
// Any nonzero byte gives the shared enabled word; zero gives the caller's word, which differs
// between fields.
const char* EnabledWord(uint8_t b, const char* off) { return b ? u8"启用" : off; }

}  // namespace

std::string FormatSettingsReport(const DeviceSettings& r) {
  using F = DeviceSettings;
  std::string t;
  t += u8"密码：" + Decimal(r.Password()) + "\r\n";
  // Any nonzero mode byte, 0xFF included, picks the second word entry.
  t += u8"工作模式：" + std::string(kWorkModeWords[r[F::kWorkMode] ? 1 : 0].chinese) + u8"模式";
  t += u8"\r\n触发模式：" + std::string(kTriggerWords[r[F::kTriggerMode] ? 1 : 0].chinese) + "\r\n";
  t += u8"通道数量：" + Decimal(SignedByte(r[F::kChannelCount])) + "\r\n";
  t += u8"通道：";
  // The record has three slots; a larger count prints no more than those.
  for (int channel : ChannelList(r)) t += Decimal(channel) + ",";
  // Each channel is followed by a comma, so channels 1 and 2 print as "1,2," before the line end.
  t += "\r\n";
  t += u8"屏蔽响应：" + std::string(EnabledWord(r[F::kKeepAlive], u8"停用"));
  t += u8"\r\n同步卡号：" + std::string(EnabledWord(r[F::kCardSync], u8"不启用")) + "\r\n";
  t += u8"韦根协议：" + Decimal(WiegandBits(r)) + "\r\n";
  t += u8"遥控：" + std::string(EnabledWord(r[F::kRemote], u8"不启用")) + "\r\n";
  t += u8"输出控制：";
  // The report reads the delay as a signed byte: 200 s prints as -56.
  if (r[F::kDelay] == 0)
    t += u8"无";
  else
    t += u8"延时" + Decimal(SignedByte(r[F::kDelay])) + u8"秒";
  return t;
}

std::string ReplyText(const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::kAckOk:
      return u8"设置成功";
    case Reply::Kind::kAckFailed:
      return u8"设置失败";
    case Reply::Kind::kSettings:
      return FormatSettingsReport(reply.record);
    case Reply::Kind::kNone:
    case Reply::Kind::kOtherCommand:
      break;
  }
  return {};
}

void ReportDeviceReply(const Reply& reply, LogSink& log) {
  if (!log.WantsText()) return;
  const std::string text = ReplyText(reply);
  if (!text.empty()) log.SetText(text);
}

}  // namespace veltrane
