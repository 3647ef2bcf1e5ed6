// TLS between a device server's socket and the connection's session
// (NetSession), without any I/O of its own: the caller hands in the bytes
// the socket received and takes out the bytes to send, and in between the
// session's plain bytes go in and come out. Both the window's port
// (NetLink) and the command-line engine (NetReader) drive it the same way.
//
// Its limits, fixed: ciphertext waiting to be decrypted stays under
// kMaxCipherIn (one whole TLS record must fit); ciphertext waiting to be
// sent stays under kMaxCipherOut plus one plain write (kMaxPlainWrite) and
// its record; the server's handshake may take kMaxHandshakeBytes at most;
// decrypted bytes wait in kMaxPlain (one record) and beyond that in the
// library's one record. A reader's exchange is a few dozen bytes each way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

using TlsPin = std::array<uint8_t, 32>;  // SHA-256 of the leaf certificate in DER

// What the server's certificate is checked against.
struct TlsTrust {
  // CA certificates in PEM (a text may hold several).
  std::vector<std::string> caPem;
  // With a pin, the certificate whose digest it is is accepted (even one
  // that signs itself) and every other one is refused.
  std::optional<TlsPin> pin;
  // The system's trust store as well.
  bool systemRoots = true;
};

// "sha256:HEX": 64 hex digits, either case, a colon allowed between byte
// pairs; nullopt for anything else.
std::optional<TlsPin> ParseTlsPin(const std::string& text);

// Whether a PEM text holds at least one certificate the library can read
// (what a CA file named by the user must hold). The faces read the files.
bool PemHasCertificate(const std::string& pem);

// Why a handshake ended without a usable connection.
enum class TlsVerdict {
  kNone,             // no failure (yet)
  kUntrustedIssuer,  // the chain ends at no trusted certificate (self-signed too)
  kNameMismatch,     // the certificate is for another host name or address
  kExpired,          // the certificate (or one in its chain) has expired
  kNotYetValid,      // ... or is not valid yet
  kPinMismatch,      // a pin was given and the certificate is another
  kNotTls,           // the server's first bytes are no TLS record (plain text, garbage)
  kFailed,           // any other failure (protocol, version below 1.2, flood)
};

// The trust as the library holds it: made once and shared by every
// connection of a run (the system store is read once).
class TlsContext {
 public:
  // Null when the trust cannot be used (a CA text without certificates,
  // the system store unreadable, no TLS in this build), with why in
  // `error` (Chinese).
  static std::shared_ptr<const TlsContext> Create(const TlsTrust& trust, std::string* error);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit TlsContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class TlsStage {
 public:
  static constexpr std::size_t kMaxCipherIn = 16384 + 2048 + 5;  // one record of TLS 1.2 at its largest
  static constexpr std::size_t kMaxCipherOut = 8192;
  static constexpr std::size_t kMaxPlainWrite = 2048;
  static constexpr std::size_t kMaxHandshakeBytes = 65536;
  static constexpr std::size_t kMaxPlain = 16384;

  // kClosed: the server ended the TLS session (close_notify) after the
  // handshake.
  enum class State { kHandshake, kReady, kFailed, kClosed };

  // `host` is the URL's host: a name is sent as SNI and checked against
  // the certificate's names; an address is checked against its addresses.
  // A stage over a null context fails at once (kFailed).
  TlsStage(std::shared_ptr<const TlsContext> context, const std::string& host);
  ~TlsStage();
  TlsStage(const TlsStage&) = delete;
  TlsStage& operator=(const TlsStage&) = delete;

  State state() const { return state_; }
  TlsVerdict verdict() const { return verdict_; }
  // The library's words on a kFailed verdict, for traces.
  const std::string& detail() const { return detail_; }

  // Ciphertext from the socket, at most CipherRoom() bytes are taken;
  // returns how many. Moves the handshake on.
  std::size_t ReceivedCipher(const uint8_t* bytes, std::size_t length);
  // How much ReceivedCipher takes now: 0 while a record's worth waits to be
  // decrypted and taken, or once the stage has failed.
  std::size_t CipherRoom() const;
  // Ciphertext for the socket (handshake, records); empty when none.
  // Decrypting waits while this is full (a key update makes an answer), and
  // goes on once it is taken.
  std::vector<uint8_t> TakeCipher();
  bool HasCipher() const;

  // Decrypted bytes, up to `capacity`; how many. 0 before the handshake
  // is done.
  std::size_t TakePlain(uint8_t* out, std::size_t capacity);
  // Whether TakePlain has bytes now (no more socket bytes needed).
  bool HasPlain() const { return plain_begin_ < plain_.size(); }
  // Plain bytes for the server once ready: how many were taken (0 while
  // the ciphertext to send is full); the caller keeps the rest.
  std::size_t SendPlain(const uint8_t* data, std::size_t length);

 private:
  void Advance();
  void Fail(TlsVerdict verdict);
  // Hands ciphertext to the library; false (and failed) when it cannot hold it.
  bool Feed(const uint8_t* bytes, std::size_t length);
  // Decrypts what the library can into plain_, up to kMaxPlain.
  void Decrypt();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  State state_ = State::kHandshake;
  TlsVerdict verdict_ = TlsVerdict::kNone;
  std::string detail_;
  std::vector<uint8_t> plain_;  // decrypted, from plain_begin_ on
  std::size_t plain_begin_ = 0;
  std::size_t header_seen_ = 0;  // of the first record's type and major version
  std::size_t handshake_bytes_ = 0;
};

}  // namespace veltrane
