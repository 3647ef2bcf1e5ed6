/*
 * Loads a certificate chain and key into one shared OpenSSL server context, then runs each
 * connection's TLS over a pair of memory BIOs, so no socket is touched here. Receive writes socket
 * bytes into the read BIO, drains SSL_read into the caller's buffer and then calls Flush. Send
 * queues plain bytes in held_, and Flush writes them only after the handshake finishes. Handshake
 * messages, records and alerts wait in the write BIO until TakeCipher drains it, so callers take
 * cipher after each Receive or Send. Once over_ is set, Receive and Send return false.
 */
#include "tools/reader-sim/tls_server.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <utility>

#include "serial/openssl_init.h"

namespace veltrane {

namespace {

// The last of OpenSSL's errors queued on this thread, or `fallback`.
std::string OpenSslReason(const std::string& fallback) {
  unsigned long code = 0;
  // Draining the whole queue leaves nothing stale for the next call; with two queued errors the
  // second is reported.
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return fallback;
  char text[256];
  ERR_error_string_n(last, text, sizeof text);
  return text;
}

}  // namespace

std::shared_ptr<const TlsServerContext> TlsServerContext::Load(const std::string& certFile,
                                                               const std::string& keyFile, std::string* error) {
  // Errors left by earlier calls on this thread would otherwise be reported as this load's reason.
  ERR_clear_error();
  auto context = std::make_shared<TlsServerContext>();
  // The machine's openssl.cnf must not change what the simulator offers
  // either: tests compare it with the tool's policy.
  if (InitOpenSsl()) context->ctx_.reset(SSL_CTX_new(TLS_server_method()));
  if (!context->ctx_) {
    *error = "TLS: " + OpenSslReason("cannot make a context");
    return nullptr;
  }
  SSL_CTX* ctx = context->ctx_.get();
  // TLS 1.0 and 1.1 clients fail the handshake; the maximum stays at the library's.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    *error = "--tls: cannot use the certificate " + certFile + ": " + OpenSslReason("unreadable");
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = "--tls: cannot use the key " + keyFile + ": " + OpenSslReason("unreadable");
    return nullptr;
  }
  // A key and certificate that each load but do not match would otherwise show up only as failed
  // handshakes.
  if (SSL_CTX_check_private_key(ctx) != 1) {
    *error = "--tls: the key " + keyFile + " does not belong to " + certFile;
    return nullptr;
  }
  return context;
}

TlsServerSession::TlsServerSession(std::shared_ptr<const TlsServerContext> context)
    : context_(std::move(context)), ssl_(SSL_new(context_->Get())) {
  // With no SSL object the session is over from the start: Receive and Send fail at once and
  // TakeCipher returns nothing.
  if (!ssl_) {
    over_ = true;
    failure_ = OpenSslReason("SSL_new failed");
    return;
  }
  // The session owns both memory BIOs from here on.
  SSL_set_bio(ssl_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  // Server role: the first SSL_read answers the client's hello rather than sending one.
  SSL_set_accept_state(ssl_.get());
}

TlsServerSession::~TlsServerSession() = default;

bool TlsServerSession::Established() const { return ssl_ && SSL_is_init_finished(ssl_.get()); }

bool TlsServerSession::Fail(int result) {
  const int kind = SSL_get_error(ssl_.get(), result);
  // WANT_READ and WANT_WRITE only mean the read BIO ran dry before a whole record or handshake
  // step, so the session goes on; ZERO_RETURN is the client's close_notify.
  if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return true;
  over_ = true;
  failure_ = kind == SSL_ERROR_ZERO_RETURN ? "closed by the client" : OpenSslReason("TLS session failed");
  return false;
}

bool TlsServerSession::Receive(const uint8_t* bytes, std::size_t length, std::vector<uint8_t>* plain) {
  if (over_) return false;
  ERR_clear_error();
  // A memory BIO takes all it is given; the caller reads the socket in
  // small pieces, and every piece is taken apart before the next arrives,
  // so what OpenSSL keeps is at most one record.
  if (length > 0 && BIO_write(SSL_get_rbio(ssl_.get()), bytes, static_cast<int>(length)) != static_cast<int>(length)) {
    over_ = true;
    failure_ = "BIO_write failed";
    return false;
  }
  uint8_t buffer[4096];
  // The first reads also drive the handshake: a complete client hello yields no plain bytes but a
  // server reply in the write BIO. A record of 10000 plain bytes comes out as 4096, 4096 and 1808.
  for (;;) {
    const int n = SSL_read(ssl_.get(), buffer, sizeof buffer);
    if (n > 0) {
      plain->insert(plain->end(), buffer, buffer + n);
      continue;
    }
    if (!Fail(n)) return false;
    break;
  }
  // The handshake may have finished during these reads, so bytes held by Send go out now.
  return Flush();
}

bool TlsServerSession::Send(const uint8_t* bytes, std::size_t length) {
  if (over_) return false;
  // With 16000 bytes held, a Send of 500 ends the session, since 16500 exceeds 16384.
  if (held_.size() + length > kMostHeld) {
    over_ = true;
    failure_ = "too much held for a client that has not finished its handshake";
    return false;
  }
  held_.insert(held_.end(), bytes, bytes + length);
  return Flush();
}

bool TlsServerSession::Flush() {
  if (held_.empty() || !Established()) return true;
  ERR_clear_error();
  const int n = SSL_write(ssl_.get(), held_.data(), static_cast<int>(held_.size()));
  if (n <= 0) return Fail(n);
  held_.erase(held_.begin(), held_.begin() + n);
  return true;
}

std::vector<uint8_t> TlsServerSession::TakeCipher() {
  std::vector<uint8_t> out;
  if (!ssl_) return out;
  BIO* wbio = SSL_get_wbio(ssl_.get());
  // Everything queued is read in one piece; a failing read yields an empty vector.
  const long pending = static_cast<long>(BIO_ctrl_pending(wbio));
  if (pending <= 0) return out;
  out.resize(static_cast<std::size_t>(pending));
  const int n = BIO_read(wbio, out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace veltrane
