/*
 * Turns the user's CA file and pin, from options or site-file fields, into one shared TlsTrust
 * before any reader is contacted. The CA file is read with a size cap and must hold a PEM
 * certificate, and the pin must parse.
 */
#include "cli/tls_files.h"

#include "cli/input_file.h"

namespace veltrane::cli {

namespace {

// A bundle of every public root is about 200 KB; nothing a user names is
// larger.
constexpr std::size_t kMostCaBytes = 1024 * 1024;

}  // namespace

const char kTlsPinFormText[] =
    u8"应为 sha256: 加 64 位十六进制数字（服务器证书的 SHA-256 指纹，字节之间可用冒号分隔）";

std::optional<std::string> ReadTlsCaFile(const std::string& path, std::string* cause) {
  std::string text;
  if (const auto why = ReadInputFile(path, kMostCaBytes, &text)) {
    *cause = u8"无法读取证书文件 \"" + path + u8"\"：" + *why;
    return std::nullopt;
  }
  if (!PemHasCertificate(text)) {
    *cause = u8"证书文件 \"" + path + u8"\" 中没有 PEM 格式的证书（应含 -----BEGIN CERTIFICATE-----）";
    return std::nullopt;
  }
  return text;
}

bool MakeTlsTrust(const std::optional<std::string>& caFile, const std::optional<std::string>& pin,
                  const std::string& caName, const std::string& pinName, std::shared_ptr<const TlsTrust>* trust,
                  std::string* error) {
  // Cleared first, so any failure below leaves *trust null.
  trust->reset();
  if (!caFile && !pin) return true;
  auto made = std::make_shared<TlsTrust>();
  // The pin is checked before the CA file is read, so a malformed pin is refused without touching
  // the file, and only that first fault is reported.
  if (pin) {
    made->pin = ParseTlsPin(*pin);
    if (!made->pin) {
      *error = pinName + u8"：" + kTlsPinFormText;
      return false;
    }
  }
  if (caFile) {
    std::string cause;
    std::optional<std::string> pem = ReadTlsCaFile(*caFile, &cause);
    if (!pem) {
      *error = caName + u8"：" + cause;
      return false;
    }
    made->caPem.push_back(std::move(*pem));
  }
  *trust = std::move(made);
  return true;
}

}  // namespace veltrane::cli
