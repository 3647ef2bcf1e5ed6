#include "serial/tls_stage.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>

#include "serial/openssl_handles.h"
#include "serial/openssl_init.h"
#include "serial/tls_system_roots.h"

namespace veltrane {

namespace {

// Every certificate in a PEM text, in order.
std::vector<X509Ptr> Certificates(const std::string& pem) {
  std::vector<X509Ptr> certs;
  if (!InitOpenSsl()) return certs;
  if (pem.empty() || pem.size() > INT_MAX) return certs;
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return certs;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(cert);
  // The end of the text reads as an error; it is none.
  ERR_clear_error();
  return certs;
}

TlsVerdict VerifyVerdict(long result) {
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_INVALID_CA:
      return TlsVerdict::kUntrustedIssuer;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsVerdict::kNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TlsVerdict::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsVerdict::kNotYetValid;
    default:
      return TlsVerdict::kFailed;
  }
}

std::string LibraryError() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return {};
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

struct TlsContext::Impl {
  SslCtxPtr ctx;
  std::optional<TlsPin> pin;
};

TlsContext::TlsContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsContext::~TlsContext() = default;

bool PemHasCertificate(const std::string& pem) { return !Certificates(pem).empty(); }

std::shared_ptr<const TlsContext> TlsContext::Create(const TlsTrust& trust, std::string* error) {
  const auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return std::shared_ptr<const TlsContext>();
  };
  auto impl = std::make_unique<Impl>();
  if (InitOpenSsl()) impl->ctx.reset(SSL_CTX_new(TLS_client_method()));
  SSL_CTX* ctx = impl->ctx.get();
  if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    ERR_clear_error();
    return fail(u8"无法建立 TLS 加密");
  }
  // Nothing the server starts after the handshake (renegotiation) and no
  // session kept: each open is one short connection.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The server's certificate chain is the largest thing a handshake holds.
  SSL_CTX_set_max_cert_list(ctx, static_cast<long>(TlsStage::kMaxHandshakeBytes));
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  // A certificate the user names is trusted as it is, even when it is not
  // a root: a device server's own certificate may be named directly.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
  if (trust.systemRoots) {
    std::string why;
    if (!AddSystemRoots(store, &why)) return fail(why);
  }
  for (const std::string& pem : trust.caPem) {
    std::vector<X509Ptr> certs = Certificates(pem);
    if (certs.empty()) return fail(u8"CA 证书文件中没有 PEM 格式的证书");
    for (const X509Ptr& cert : certs) X509_STORE_add_cert(store, cert.get());
    ERR_clear_error();  // a certificate named twice is no error
  }
  // With a pin the digest decides, after the handshake and before anything
  // is sent; without one the chain, the dates and the name do.
  SSL_CTX_set_verify(ctx, trust.pin ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  impl->pin = trust.pin;
  return std::shared_ptr<const TlsContext>(new TlsContext(std::move(impl)));
}

struct TlsStage::Impl {
  std::shared_ptr<const TlsContext> context;
  SslPtr ssl;
  BIO* in = nullptr;   // owned by ssl
  BIO* out = nullptr;  // owned by ssl
};

TlsStage::TlsStage(std::shared_ptr<const TlsContext> context, const std::string& host)
    : impl_(std::make_unique<Impl>()) {
  impl_->context = std::move(context);
  if (!impl_->context) {
    Fail(TlsVerdict::kFailed);
    return;
  }
  impl_->ssl.reset(SSL_new(impl_->context->impl().ctx.get()));
  BioPtr in(BIO_new(BIO_s_mem()));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!impl_->ssl || !in || !out) {
    Fail(TlsVerdict::kFailed);
    return;
  }
  // An empty buffer means "more later", not the end of the stream.
  BIO_set_mem_eof_return(in.get(), -1);
  BIO_set_mem_eof_return(out.get(), -1);
  impl_->in = in.release();
  impl_->out = out.release();
  SSL* ssl = impl_->ssl.get();
  SSL_set_bio(ssl, impl_->in, impl_->out);
  SSL_set_connect_state(ssl);
  // An address is checked against the certificate's addresses and sent as
  // no server name; a name both ways.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
        SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
      detail_ = LibraryError();
      Fail(TlsVerdict::kNameMismatch);
      return;
    }
  }
  Advance();  // the client's hello
}

TlsStage::~TlsStage() = default;

void TlsStage::Fail(TlsVerdict verdict) {
  state_ = State::kFailed;
  verdict_ = verdict;
}

void TlsStage::Advance() {
  if (state_ != State::kHandshake) return;
  SSL* ssl = impl_->ssl.get();
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl);
  if (result == 1) {
    if (const auto& pin = impl_->context->impl().pin) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      X509* cert = SSL_get0_peer_certificate(ssl);
      if (!cert || X509_digest(cert, EVP_sha256(), digest, &length) != 1 || length != pin->size() ||
          CRYPTO_memcmp(digest, pin->data(), pin->size()) != 0) {
        ERR_clear_error();
        Fail(TlsVerdict::kPinMismatch);
        return;
      }
    }
    state_ = State::kReady;
    Decrypt();
    return;
  }
  const int error = SSL_get_error(ssl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
  detail_ = LibraryError();
  const long verified = SSL_get_verify_result(ssl);
  Fail(!impl_->context->impl().pin && verified != X509_V_OK ? VerifyVerdict(verified) : TlsVerdict::kFailed);
}

std::size_t TlsStage::CipherRoom() const {
  if (state_ == State::kFailed) return 0;
  const std::size_t held = BIO_ctrl_pending(impl_->in);
  return held < kMaxCipherIn ? kMaxCipherIn - held : 0;
}

std::size_t TlsStage::ReceivedCipher(const uint8_t* bytes, std::size_t length) {
  const std::size_t taken = std::min(length, CipherRoom());
  if (taken == 0) return 0;
  // The server answers the client's hello with a record: a handshake or an
  // alert, of version 3.x. Anything else (a telnet greeting, a banner,
  // noise) is a server that does not speak TLS on this port.
  for (std::size_t i = 0; i < taken && header_seen_ < 2; ++i, ++header_seen_) {
    const uint8_t b = bytes[i];
    if (header_seen_ == 0 ? (b < 0x14 || b > 0x17) : b != 0x03) {
      Fail(TlsVerdict::kNotTls);
      return taken;
    }
  }
  std::size_t fed = 0;
  if (state_ == State::kHandshake) {
    // The library sees every byte within the handshake's limit before the
    // limit is judged: the verdict must not depend on where a read ended.
    fed = std::min(taken, kMaxHandshakeBytes - handshake_bytes_);
    if (!Feed(bytes, fed)) return taken;
    handshake_bytes_ += fed;
    Advance();
    if (state_ == State::kHandshake && fed < taken) {
      detail_ = "handshake larger than the limit";
      Fail(TlsVerdict::kFailed);
    }
    if (state_ == State::kFailed) return taken;
  }
  // What came behind the handshake (or after it) is records to decrypt.
  if (!Feed(bytes + fed, taken - fed)) return taken;
  Decrypt();
  return taken;
}

bool TlsStage::Feed(const uint8_t* bytes, std::size_t length) {
  if (length == 0 || BIO_write(impl_->in, bytes, static_cast<int>(length)) == static_cast<int>(length)) return true;
  Fail(TlsVerdict::kFailed);
  return false;
}

bool TlsStage::HasCipher() const { return impl_->out && BIO_ctrl_pending(impl_->out) > 0; }

std::vector<uint8_t> TlsStage::TakeCipher() {
  std::vector<uint8_t> bytes;
  if (!impl_->out) return bytes;
  bytes.resize(BIO_ctrl_pending(impl_->out));
  if (bytes.empty()) return bytes;
  const int got = BIO_read(impl_->out, bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  // Records a full output held back can be read now.
  Decrypt();
  return bytes;
}

void TlsStage::Decrypt() {
  if (plain_begin_ == plain_.size()) {
    plain_.clear();
    plain_begin_ = 0;
  }
  SSL* ssl = impl_->ssl.get();
  while (state_ == State::kReady && plain_.size() < kMaxPlain) {
    // Reading may make answers for the server (a key update): while those
    // have not gone, nothing more is read.
    if (BIO_ctrl_pending(impl_->out) >= kMaxCipherOut) return;
    const std::size_t at = plain_.size();
    plain_.resize(kMaxPlain);
    ERR_clear_error();
    const int got = SSL_read(ssl, plain_.data() + at, static_cast<int>(kMaxPlain - at));
    plain_.resize(at + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0) continue;
    const int error = SSL_get_error(ssl, got);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
    if (error == SSL_ERROR_ZERO_RETURN) {
      state_ = State::kClosed;
      return;
    }
    detail_ = LibraryError();
    Fail(TlsVerdict::kFailed);
  }
}

std::size_t TlsStage::TakePlain(uint8_t* out, std::size_t capacity) {
  const std::size_t count = std::min(capacity, plain_.size() - plain_begin_);
  std::copy_n(plain_.begin() + static_cast<std::ptrdiff_t>(plain_begin_), count, out);
  plain_begin_ += count;
  Decrypt();
  return count;
}

std::size_t TlsStage::SendPlain(const uint8_t* data, std::size_t length) {
  if (state_ != State::kReady || length == 0) return 0;
  if (BIO_ctrl_pending(impl_->out) >= kMaxCipherOut) return 0;
  SSL* ssl = impl_->ssl.get();
  ERR_clear_error();
  const int sent = SSL_write(ssl, data, static_cast<int>(std::min(length, kMaxPlainWrite)));
  if (sent > 0) return static_cast<std::size_t>(sent);
  const int error = SSL_get_error(ssl, sent);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
  detail_ = LibraryError();
  Fail(TlsVerdict::kFailed);
  return 0;
}

}  // namespace veltrane
