// A build without the TLS library: a +tls URL fails at its open with a
// cause, and nothing falls back to plain text.

#include "serial/tls_stage.h"

namespace veltrane {

struct TlsContext::Impl {};
struct TlsStage::Impl {};

TlsContext::TlsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsContext::~TlsContext() = default;

bool PemHasCertificate(const std::string& pem) {
  return pem.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
}

std::shared_ptr<const TlsContext> TlsContext::Create(const TlsTrust&, std::string* error) {
  if (error) *error = u8"此版本不支持 TLS 加密连接";
  return nullptr;
}

TlsStage::TlsStage(std::shared_ptr<const TlsContext>, const std::string&) : impl_(std::make_unique<Impl>()) {
  Fail(TlsVerdict::kFailed);
  detail_ = "built without TLS";
}
TlsStage::~TlsStage() = default;

void TlsStage::Fail(TlsVerdict verdict) {
  state_ = State::kFailed;
  verdict_ = verdict;
}
void TlsStage::Advance() {}
std::size_t TlsStage::CipherRoom() const { return 0; }
std::size_t TlsStage::ReceivedCipher(const uint8_t*, std::size_t) { return 0; }
bool TlsStage::HasCipher() const { return false; }
std::vector<uint8_t> TlsStage::TakeCipher() { return {}; }
std::size_t TlsStage::TakePlain(uint8_t*, std::size_t) { return 0; }
std::size_t TlsStage::SendPlain(const uint8_t*, std::size_t) { return 0; }

}  // namespace veltrane
