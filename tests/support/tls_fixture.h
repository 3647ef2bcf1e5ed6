// Certificates made on the spot with the TLS library, and a TLS server that
// lives in the test and talks over memory: the other end for the client's
// TLS stage, with no socket and no clock. Nothing here is checked in: every
// key is new for each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veltrane::test {

struct TlsPair {
  std::string certPem;
  std::string keyPem;
  std::vector<uint8_t> certDer;
};

// A CA, and leaves signed by it or by themselves.
class TlsCertificates {
 public:
  TlsCertificates();
  ~TlsCertificates();
  TlsCertificates(const TlsCertificates&) = delete;
  TlsCertificates& operator=(const TlsCertificates&) = delete;

  const std::string& caPem() const { return ca_.certPem; }
  // For 127.0.0.1, ::1 and localhost, valid from a day ago for a year.
  const TlsPair& leaf() const { return leaf_; }
  const TlsPair& expired() const { return expired_; }
  const TlsPair& notYetValid() const { return not_yet_valid_; }
  const TlsPair& wrongName() const { return wrong_name_; }  // for other.invalid only
  const TlsPair& selfSigned() const { return self_signed_; }  // for 127.0.0.1 and localhost

  // "sha256:..." of a certificate, as the user writes a pin.
  static std::string PinText(const TlsPair& pair);

  struct Key;

 private:
  std::unique_ptr<Key> ca_key_;
  TlsPair ca_;
  TlsPair leaf_, expired_, not_yet_valid_, wrong_name_, self_signed_;
};

// One server connection over memory. Feed it what the client sent, take
// what it sends back; it answers the handshake and then echoes nothing on
// its own: the test reads and writes its plain bytes.
class MemoryTlsServer {
 public:
  // `maxVersion`: 0 for the library's newest, else e.g. 0x0302 (TLS 1.1).
  MemoryTlsServer(const TlsPair& pair, int maxVersion = 0);
  ~MemoryTlsServer();
  MemoryTlsServer(const MemoryTlsServer&) = delete;
  MemoryTlsServer& operator=(const MemoryTlsServer&) = delete;

  void Feed(const std::vector<uint8_t>& cipher);
  std::vector<uint8_t> Take();
  // Moves the handshake on; true once it is done.
  bool Handshake();
  bool Failed() const { return failed_; }
  // The name the client asked for (SNI); empty for none.
  std::string ServerName() const;
  std::string ReadPlain();
  void WritePlain(const std::string& text);
  // Ends the session (close_notify).
  void Close();
  // TLS 1.3: asks the client to update its keys, which makes it answer.
  void RequestKeyUpdate();
  // Ciphertext waiting in the server's output.
  std::size_t Pending() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool failed_ = false;
};

}  // namespace veltrane::test
