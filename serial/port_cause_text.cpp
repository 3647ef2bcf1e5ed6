// Each cause worded once, for every platform and every face.
#include <array>
#include <string>

#include "serial/port_cause.h"

namespace veltrane {

namespace {

// `open` is the sentence under "串口已被占用"; `line` the few words after
// the step that failed ("读取串口失败：…"). A cause worded one way only
// reads the same in both: the sentence is the words and "。".
struct CauseWords {
  PortCause cause;
  const char* open;  // nullptr: the line's words and "。"
  const char* line;  // nullptr: the sentence without its "。"
};

constexpr char kFullStop[] = u8"。";

const std::array<CauseWords, 26> kCauseWords = {{
    {PortCause::kSystem, nullptr, nullptr},  // built with the code below
    {PortCause::kInUse, "", u8"串口已被占用"},
    {PortCause::kAccessDenied,
     u8"没有访问该串口的权限：当前用户需要加入设备所属的用户组（例如 dialout），然后重新登录。",
     u8"没有访问该串口的权限"},
    {PortCause::kNoDevice, u8"该串口设备不存在（未选择串口，或设备已拔出）。", u8"该串口设备不存在"},
    {PortCause::kNotSerial, u8"该设备不是串口设备（普通文件、目录或命名管道不能当作串口）。",
     u8"该设备不是串口设备，或不支持串口设置"},
    {PortCause::kDisconnected, nullptr, u8"设备已断开"},
    {PortCause::kBusy, nullptr, u8"设备忙"},
    {PortCause::kCancelled, u8"打开串口的操作已取消。", u8"操作已取消"},
    {PortCause::kBadAddress, u8"网络串口的地址无效（应为 tcp://主机:端口 或 rfc2217://主机:端口，加密时用 tcp+tls:// 或 rfc2217+tls://）。", nullptr},
    {PortCause::kHostNotFound, u8"找不到设备服务器的地址（主机名无法解析）。", nullptr},
    {PortCause::kLookUpTimedOut, u8"3 秒内没有查到设备服务器的地址（域名服务器没有应答）。", nullptr},
    {PortCause::kUnreachable, u8"无法到达设备服务器（网络不通）。", nullptr},
    {PortCause::kConnectionRefused, u8"设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。", nullptr},
    // At the open the connect is waited for; on the line, the answers to
    // the serial settings, with what is left of the open's 3 s.
    {PortCause::kTimedOut, u8"设备服务器在 3 秒内没有接受连接。", u8"设备服务器没有应答"},
    {PortCause::kConnectionLost, nullptr, u8"网络连接已断开"},
    {PortCause::kComPortRefused, nullptr, u8"设备服务器不支持串口设置（RFC 2217）"},
    // The tool never uses a line it did not ask for.
    {PortCause::kWrongLine, nullptr, u8"设备服务器设置了另一种串口速率或格式（应为 38400 波特 8N1）"},
    {PortCause::kFlooded, u8"设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。", nullptr},
    {PortCause::kTlsUntrusted, u8"设备服务器的证书不受信任（签发者未知）。", nullptr},
    {PortCause::kTlsNameMismatch, u8"设备服务器的证书与地址不符。", nullptr},
    {PortCause::kTlsExpired, u8"设备服务器的证书已过期或尚未生效。", nullptr},
    {PortCause::kTlsPinMismatch, u8"设备服务器的证书与指定的指纹不符。", nullptr},
    {PortCause::kTlsNotTls, u8"设备服务器没有以 TLS 应答（可能未启用加密）。", nullptr},
    {PortCause::kTlsHandshakeTimedOut, u8"与设备服务器的 TLS 握手未在时限内完成。", nullptr},
    {PortCause::kTlsTrustUnusable,
     u8"无法载入用来验证设备服务器的证书（证书文件无法读取，或其中没有 PEM 格式的证书）。", nullptr},
    {PortCause::kTlsHandshakeFailed, u8"与设备服务器的 TLS 握手失败。", nullptr},
}};
static_assert(kCauseWords.size() == static_cast<std::size_t>(PortCause::kTlsHandshakeFailed) + 1,
              "every cause has its words");

const CauseWords* WordsFor(PortCause cause) {
  for (const CauseWords& words : kCauseWords)
    if (words.cause == cause) return &words;
  return nullptr;
}

std::string SystemWords(int code) {
  return u8"系统错误（" + std::string(kSystemCodeWord) + " " + std::to_string(code) + u8"）";
}

}  // namespace

std::string OpenCauseText(const PortError& error) {
  const CauseWords* words = WordsFor(error.cause);
  if (words == nullptr || error.cause == PortCause::kSystem)
    return u8"打开串口时发生" + SystemWords(error.system) + kFullStop;
  if (words->open != nullptr) return words->open;
  return words->line + std::string(kFullStop);
}

std::string LineCauseText(const PortError& error) {
  const CauseWords* words = WordsFor(error.cause);
  if (words == nullptr || error.cause == PortCause::kSystem) return SystemWords(error.system);
  if (words->line != nullptr) return words->line;
  std::string text = words->open;
  if (text.size() >= sizeof kFullStop - 1 &&
      text.compare(text.size() - (sizeof kFullStop - 1), std::string::npos, kFullStop) == 0)
    text.resize(text.size() - (sizeof kFullStop - 1));
  return text;
}

}  // namespace veltrane
