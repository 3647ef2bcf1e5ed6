#include "serial/tls_failure_text.h"

#include "serial/open_failure_text.h"

namespace veltrane {

namespace {

std::string Cause(TlsVerdict verdict) {
  switch (verdict) {
    case TlsVerdict::kUntrustedIssuer: return u8"设备服务器的证书不受信任（签发者未知）。";
    case TlsVerdict::kNameMismatch: return u8"设备服务器的证书与地址不符。";
    case TlsVerdict::kExpired:
    case TlsVerdict::kNotYetValid: return u8"设备服务器的证书已过期或尚未生效。";
    case TlsVerdict::kPinMismatch: return u8"设备服务器的证书与指定的指纹不符。";
    case TlsVerdict::kNotTls: return u8"设备服务器没有以 TLS 应答（可能未启用加密）。";
    case TlsVerdict::kNone:
    case TlsVerdict::kFailed: break;
  }
  return u8"与设备服务器的 TLS 握手失败。";
}

}  // namespace

std::string TlsOpenFailureText(TlsVerdict verdict) { return kPortInUseText + ("\n" + Cause(verdict)); }

std::string TlsHandshakeTimedOutText() {
  return kPortInUseText + std::string(u8"\n与设备服务器的 TLS 握手未在时限内完成。");
}

}  // namespace veltrane
