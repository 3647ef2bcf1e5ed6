/*
 * Builds fresh EC P-256 keys and X.509 v3 certificates in memory, and runs a TLS server whose
 * input and output are memory buffers. TlsCertificates makes a CA first and keeps its key and
 * certificate so each leaf can be signed with them. Every certificate comes out as PEM text, an
 * unencrypted PEM key and DER bytes. MemoryTlsServer loads one such pair, and the test shuttles
 * ciphertext with Feed and Take while calling Handshake until it returns true. Setup and write
 * failures throw std::runtime_error through Check.
 */
#include "tests/support/tls_fixture.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "serial/openssl_handles.h"

namespace veltrane::test {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("tls fixture: ") + what);
}

PkeyPtr NewKey() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(key != nullptr, "key");
  return key;
}

// BIO_get_mem_data points into the BIO without consuming it, so the string is copied out before
// the BIO is freed.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Builds an extension from its configuration text with issuer and subject set in the context,
// which the "hash" subject key identifier needs; the certificate keeps its own copy, so this one
// is freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The signed certificate itself, kept so a CA can go on to sign others, next to its text and DER
// forms.
struct Made {
  X509Ptr cert;
  TlsPair pair;
};

// A certificate for `key`, signed by `issuerKey` (itself when null), valid
// from `fromDays` to `toDays` from now, naming `san` (none when null).
Made MakeCert(long serial, const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long fromDays,
              long toDays, const char* san, bool ca) {
  X509Ptr cert(X509_new());
  Check(cert != nullptr, "cert");
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Days become seconds from now: fromDays -1 puts notBefore 86400 seconds in the past.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // A self-signed certificate names itself as issuer; otherwise the issuer's subject is used.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  X509* signer = issuer ? issuer : cert.get();
  // Only a CA gets CA:TRUE and the right to sign certificates and CRLs; every other certificate is
  // marked CA:FALSE.
  if (ca) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
  }
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (san) AddExtension(cert.get(), signer, NID_subject_alt_name, san);
  // Signed with SHA-256 by the issuer's key, or by its own key when there is no issuer.
  Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");

  Made made;
  BioPtr certBio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(certBio.get(), cert.get());
  made.pair.certPem = BioText(certBio.get());
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  made.pair.keyPem = BioText(keyBio.get());
  // i2d_X509 allocates the buffer when `der` starts null; it is copied, then released with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  Check(length > 0, "der");
  made.pair.certDer.assign(der, der + length);
  OPENSSL_free(der);
  made.cert = std::move(cert);
  return made;
}

}  // namespace

// Holds the CA key and certificate for the object's lifetime, defined here so the header needs
// none of the library's types.
struct TlsCertificates::Key {
  PkeyPtr key;
  X509Ptr cert;
};

TlsCertificates::TlsCertificates() : ca_key_(std::make_unique<Key>()) {
  ca_key_->key = NewKey();
  // The CA is serial 1 and valid from a day ago for 365 days; ++serial then numbers the others:
  // leaf 2, expired 3, notYetValid 4, wrongName 5, selfSigned 6.
  Made ca = MakeCert(1, "Test CA", ca_key_->key.get(), nullptr, nullptr, -1, 365, nullptr, true);
  ca_ = ca.pair;
  ca_key_->cert = std::move(ca.cert);
  X509* caCert = ca_key_->cert.get();
  EVP_PKEY* caKey = ca_key_->key.get();
  const char* local = "IP:127.0.0.1,IP:::1,DNS:localhost";
  long serial = 1;
  // Each leaf gets a new key, freed once its PEM has been written.
  const auto leaf = [&](const char* cn, long from, long to, const char* san) {
    PkeyPtr key = NewKey();
    return MakeCert(++serial, cn, key.get(), caCert, caKey, from, to, san, false).pair;
  };
  leaf_ = leaf("localhost", -1, 365, local);
  // Valid from 30 days ago until 1 day ago; the next one starts 30 days ahead instead.
  expired_ = leaf("localhost", -30, -1, local);
  not_yet_valid_ = leaf("localhost", 30, 365, local);
  wrong_name_ = leaf("other.invalid", -1, 365, "DNS:other.invalid");
  PkeyPtr selfKey = NewKey();
  // With no issuer it signs itself with its own key, yet it is not a CA.
  self_signed_ = MakeCert(++serial, "localhost", selfKey.get(), nullptr, nullptr, -1, 365, local, false).pair;
}

TlsCertificates::~TlsCertificates() = default;

// SHA-256 of the DER bytes gives 32 bytes, each written as two lowercase hex digits with the high
// nibble first: byte 0xA7 becomes "a7", so the text is "sha256:" followed by 64 digits.
std::string TlsCertificates::PinText(const TlsPair& pair) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(pair.certDer.data(), pair.certDer.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text = "sha256:";
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

struct MemoryTlsServer::Impl {
  SslCtxPtr ctx;
  SslPtr ssl;
  BIO* in = nullptr;
  BIO* out = nullptr;
};

MemoryTlsServer::MemoryTlsServer(const TlsPair& pair, int maxVersion) : impl_(std::make_unique<Impl>()) {
  impl_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* ctx = impl_->ctx.get();
  Check(ctx != nullptr, "server ctx");
  // With maxVersion 0 the context keeps the library's default version range and security level.
  if (maxVersion != 0) {
    // Old versions need the lowest security level to be offered at all.
    SSL_CTX_set_security_level(ctx, 0);
    // A minimum of 0 means the lowest version the library supports.
    SSL_CTX_set_min_proto_version(ctx, 0);
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
  }
  // The pair is parsed back from its PEM text, the form a test holds.
  BioPtr certBio(BIO_new_mem_buf(pair.certPem.data(), static_cast<int>(pair.certPem.size())));
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  BioPtr keyBio(BIO_new_mem_buf(pair.keyPem.data(), static_cast<int>(pair.keyPem.size())));
  PkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  Check(cert && key, "server pair");
  Check(SSL_CTX_use_certificate(ctx, cert.get()) == 1 && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1, "use pair");
  impl_->ssl.reset(SSL_new(ctx));
  // Two memory BIOs stand in for a socket: fed client bytes go into `in`, server output comes out
  // of `out`; SSL_set_bio hands both to the SSL object, which frees them, so Impl keeps only raw
  // pointers.
  impl_->in = BIO_new(BIO_s_mem());
  impl_->out = BIO_new(BIO_s_mem());
  // An empty memory BIO then reports a retry instead of end of file, so a read with nothing fed
  // yet gives WANT_READ and not a closed connection.
  BIO_set_mem_eof_return(impl_->in, -1);
  BIO_set_mem_eof_return(impl_->out, -1);
  SSL_set_bio(impl_->ssl.get(), impl_->in, impl_->out);
  // The object acts as the server side, so its first handshake step waits for the client's hello.
  SSL_set_accept_state(impl_->ssl.get());
}

MemoryTlsServer::~MemoryTlsServer() = default;

void MemoryTlsServer::Feed(const std::vector<uint8_t>& cipher) {
  // Empty input is skipped; other bytes queue until the next handshake step or read consumes them.
  if (!cipher.empty()) BIO_write(impl_->in, cipher.data(), static_cast<int>(cipher.size()));
}

std::vector<uint8_t> MemoryTlsServer::Take() {
  // Sized to all pending ciphertext and read in one call, leaving the output BIO empty.
  std::vector<uint8_t> bytes(BIO_ctrl_pending(impl_->out));
  if (!bytes.empty()) BIO_read(impl_->out, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

std::size_t MemoryTlsServer::Pending() const { return BIO_ctrl_pending(impl_->out); }

bool MemoryTlsServer::Handshake() {
  // Once the handshake has failed, it is never tried again.
  if (failed_) return false;
  const int r = SSL_do_handshake(impl_->ssl.get());
  if (r == 1) return true;
  const int e = SSL_get_error(impl_->ssl.get(), r);
  // WANT_READ and WANT_WRITE only mean that more bytes must be fed or taken; any other error marks
  // the handshake failed for good.
  if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) failed_ = true;
  // Clears this thread's error queue so later library calls on it do not see these errors.
  ERR_clear_error();
  return false;
}

std::string MemoryTlsServer::ServerName() const {
  const char* name = SSL_get_servername(impl_->ssl.get(), TLSEXT_NAMETYPE_host_name);
  // Null when the client sent no name, which is returned as an empty string.
  return name ? name : "";
}

std::string MemoryTlsServer::ReadPlain() {
  std::string text;
  char buffer[4096];
  // Reads until SSL_read stops returning data, which happens once the fed bytes run out or the
  // session ends.
  for (;;) {
    const int n = SSL_read(impl_->ssl.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ERR_clear_error();
  return text;
}

void MemoryTlsServer::WritePlain(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const int n = SSL_write(impl_->ssl.get(), text.data() + done, static_cast<int>(text.size() - done));
    // A refused write throws; records that are written land in the output BIO for Take.
    Check(n > 0, "server write");
    done += static_cast<std::size_t>(n);
  }
}

void MemoryTlsServer::RequestKeyUpdate() {
  // Throws when the library refuses to schedule the update.
  Check(SSL_key_update(impl_->ssl.get(), SSL_KEY_UPDATE_REQUESTED) == 1, "key update");
}

void MemoryTlsServer::Close() {
  // Only queues close_notify for Take, without waiting for the peer's reply; any error it raises
  // is cleared.
  SSL_shutdown(impl_->ssl.get());
  ERR_clear_error();
}

}  // namespace veltrane::test
