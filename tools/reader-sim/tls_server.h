// Server-side TLS for the simulated reader's TCP fronts, as a device server
// with an encrypted accepter speaks it. I/O-free: the socket's bytes go in,
// the bytes for the socket come out (OpenSSL on memory BIOs), so both fronts
// drive it from their own loops. TLS 1.2 or newer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/openssl_handles.h"

namespace veltrane {

// A certificate chain and its key, loaded once for every connection.
class TlsServerContext {
 public:
  // CERT and KEY are PEM files (CERT may hold the chain after the leaf).
  // Null with the reason in *error when they cannot be used.
  static std::shared_ptr<const TlsServerContext> Load(const std::string& certFile, const std::string& keyFile,
                                                      std::string* error);
  SSL_CTX* Get() const { return ctx_.get(); }

 private:
  SslCtxPtr ctx_;
};

// One connection's TLS session.
class TlsServerSession {
 public:
  // Plain bytes held for the client until its handshake is done.
  static constexpr std::size_t kMostHeld = 16 * 1024;

  explicit TlsServerSession(std::shared_ptr<const TlsServerContext> context);
  ~TlsServerSession();
  TlsServerSession(const TlsServerSession&) = delete;
  TlsServerSession& operator=(const TlsServerSession&) = delete;

  // Bytes from the socket; what they carry for the reader is appended to
  // *plain. False once the session is over: a failed handshake, a protocol
  // fault or the client's close (TakeCipher may still hold an alert).
  bool Receive(const uint8_t* bytes, std::size_t length, std::vector<uint8_t>* plain);
  // Plain bytes for the client, held until the handshake is done. False
  // when more than kMostHeld would be held, or the session is over.
  bool Send(const uint8_t* bytes, std::size_t length);
  // What is to go out on the socket now.
  std::vector<uint8_t> TakeCipher();

  bool Established() const;
  // Why the session ended, in OpenSSL's words (empty while it lasts).
  const std::string& Failure() const { return failure_; }

 private:
  bool Flush();
  bool Fail(int result);

  std::shared_ptr<const TlsServerContext> context_;
  SslPtr ssl_;
  std::vector<uint8_t> held_;
  std::string failure_;
  bool over_ = false;
};

}  // namespace veltrane
