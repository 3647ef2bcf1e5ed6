#include "device/device_report.h"

#include <cstdint>

namespace veltrane {

namespace {

std::string Decimal(long v) { return std::to_string(v); }
long Signed8(uint8_t b) { return static_cast<int8_t>(b); }

}  // namespace

std::string FormatSettingsReport(const DeviceSettings& r) {
  using F = DeviceSettings;
  std::string t;
  t += u8"密码：" + Decimal(r.Password()) + "\r\n";
  t += u8"工作模式：";
  t += r[F::kWorkMode] ? u8"读内容模式" : u8"读卡号模式";
  t += u8"\r\n触发模式：";
  t += r[F::kTriggerMode] ? u8"自动" : u8"按键";
  t += "\r\n";
  const long count = Signed8(r[F::kChannelCount]);
  t += u8"通道数量：" + Decimal(count) + "\r\n";
  t += u8"通道：";
  // The record has three slots; a larger count prints no more than those.
  for (long i = 0; i < count && i < static_cast<long>(F::kChannelSlots); ++i)
    t += Decimal(Signed8(r[F::kChannels + i])) + ",";
  t += "\r\n";
  t += u8"屏蔽响应：";
  t += r[F::kKeepAlive] ? u8"启用" : u8"停用";
  t += u8"\r\n同步卡号：";
  t += r[F::kCardSync] ? u8"启用" : u8"不启用";
  t += "\r\n";
  t += u8"韦根协议：";
  t += r[F::kWiegand] == 1 ? "26" : "34";
  t += "\r\n";
  t += u8"遥控：";
  t += r[F::kRemote] ? u8"启用" : u8"不启用";
  t += "\r\n";
  t += u8"输出控制：";
  if (r[F::kDelay] == 0)
    t += u8"无";
  else
    t += u8"延时" + Decimal(Signed8(r[F::kDelay])) + u8"秒";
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
  const std::string text = ReplyText(reply);
  if (!text.empty()) log.SetText(text);
}

}  // namespace veltrane
