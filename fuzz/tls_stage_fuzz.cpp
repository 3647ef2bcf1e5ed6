// Arbitrary bytes from a server on a +tls port, fed to the client's TLS
// stage. The client trusts one CA made for the run and nothing else, so no
// server can prove itself: whatever the bytes, the stage must never become
// ready or hand out plain bytes. Beyond that the stage's own promises are
// judged: the room it reports is always taken, what it holds and sends
// stays within its limits, a failure is final and says why, the verdict
// does not depend on how TCP cuts the stream, and a first record that is no
// TLS is called so. The same input, as text, is also a pin a user wrote.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/tls_stage.h"
#include "tests/support/tls_fixture.h"

namespace {

using veltrane::TlsContext;
using veltrane::TlsPin;
using veltrane::TlsStage;
using veltrane::TlsTrust;
using veltrane::TlsVerdict;

void Require(bool ok) {
  if (!ok) std::abort();
}

struct Contexts {
  std::shared_ptr<const TlsContext> ca;   // the chain is verified
  std::shared_ptr<const TlsContext> pin;  // only the pin decides (no verification)
};

const Contexts& Trusts() {
  static const Contexts contexts = [] {
    Contexts made;
    TlsTrust trust;
    trust.systemRoots = false;  // the same on every machine
    // A CA made for this run: no input can hold a signature of its key.
    trust.caPem = {veltrane::test::TlsCertificates().caPem()};
    made.ca = TlsContext::Create(trust, nullptr);
    // A pin of no certificate anyone holds.
    trust.pin = TlsPin{};
    trust.pin->fill(0x5a);
    made.pin = TlsContext::Create(trust, nullptr);
    Require(made.ca && made.pin);
    return made;
  }();
  return contexts;
}

// What goes out in one TakeCipher at most: the output's limit, one plain
// write and that write's record (header, tag, padding).
constexpr std::size_t kMaxTake = TlsStage::kMaxCipherOut + TlsStage::kMaxPlainWrite + 5 + 256;
// What a server may push in before the stage fails or stops taking: the
// handshake's limit and the one record the input may hold beyond it.
constexpr std::size_t kMaxPushed = TlsStage::kMaxHandshakeBytes + TlsStage::kMaxCipherIn;

struct Outcome {
  TlsStage::State state = TlsStage::State::kHandshake;
  TlsVerdict verdict = TlsVerdict::kNone;
  std::string detail;
};

void CheckNoPeer(TlsStage& stage) {
  // No server without the CA's key (or the pinned certificate's) gets past
  // the handshake, so nothing may ever be ready, readable or sendable.
  Require(stage.state() == TlsStage::State::kHandshake || stage.state() == TlsStage::State::kFailed);
  Require(!stage.HasPlain());
  uint8_t plain[16];
  Require(stage.TakePlain(plain, sizeof plain) == 0);
  const uint8_t request[] = {0x21, 0x09, 0xff};
  Require(stage.SendPlain(request, sizeof request) == 0);
  if (stage.state() == TlsStage::State::kFailed) {
    Require(stage.verdict() != TlsVerdict::kNone);
    Require(stage.CipherRoom() == 0);
  } else {
    Require(stage.verdict() == TlsVerdict::kNone);
    // During the handshake the library takes each record as it completes,
    // so what waits is less than one record: the stage never stops taking
    // without having failed (a server could not otherwise be told off).
    Require(stage.CipherRoom() > 0 && stage.CipherRoom() <= TlsStage::kMaxCipherIn);
  }
}

void TakeOut(TlsStage& stage) {
  Require(stage.TakeCipher().size() <= kMaxTake);
  Require(!stage.HasCipher());
}

// Feeds `bytes` in pieces whose sizes come from `cuts` (cycled), each as
// much as the stage takes; with no cuts, as much as it takes at once. With
// cuts the client's output is taken only every few pieces, so that it
// gathers.
Outcome Run(const std::shared_ptr<const TlsContext>& context, const uint8_t* bytes, std::size_t size,
            const std::vector<uint8_t>& cuts) {
  TlsStage stage(context, "127.0.0.1");
  Require(stage.state() == TlsStage::State::kHandshake && stage.HasCipher());  // the client's hello
  TakeOut(stage);
  CheckNoPeer(stage);
  std::size_t at = 0, k = 0, pushed = 0;
  std::optional<TlsVerdict> failed;
  while (at < size) {
    std::size_t piece = cuts.empty() ? size - at : 1 + cuts[k++ % cuts.size()] % 16;
    if (piece > size - at) piece = size - at;
    const std::size_t room = stage.CipherRoom();
    const std::size_t taken = stage.ReceivedCipher(bytes + at, piece);
    // The room is a promise, and a limit: that much is taken, no more.
    Require(taken <= piece && taken <= room && taken >= std::min(piece, room));
    at += taken;
    pushed += taken;
    Require(pushed <= kMaxPushed);
    CheckNoPeer(stage);
    // Failed is final, and keeps its reason.
    if (failed) Require(stage.state() == TlsStage::State::kFailed && stage.verdict() == *failed);
    if (stage.state() == TlsStage::State::kFailed) failed = stage.verdict();
    if (taken == 0) break;  // failed
    if (cuts.empty() || k % 3 == 0) TakeOut(stage);
  }
  TakeOut(stage);
  CheckNoPeer(stage);
  if (failed) {
    const uint8_t more[] = {0x16, 0x03, 0x03, 0x00, 0x01, 0x00};
    Require(stage.ReceivedCipher(more, sizeof more) == 0);
    Require(stage.state() == TlsStage::State::kFailed && stage.verdict() == *failed);
  }
  return {stage.state(), stage.verdict(), stage.detail()};
}

// The stream's first record (as its header says) once, then the rest over
// and over until the whole is past the handshake's limit and one record:
// a short input reaches the limit and what lies behind it. A record cut into
// fragments that the server keeps sending is one way to get there.
std::vector<uint8_t> DrawnOut(const std::vector<uint8_t>& stream) {
  if (stream.size() < 5) return stream;
  const std::size_t first = std::min(stream.size(), 5 + (std::size_t{stream[3]} << 8 | stream[4]));
  if (first == stream.size()) return stream;
  std::vector<uint8_t> drawn(stream);
  while (drawn.size() <= kMaxPushed) drawn.insert(drawn.end(), stream.begin() + static_cast<std::ptrdiff_t>(first), stream.end());
  return drawn;
}

// What the stage promises about the first bytes: a TLS record type
// (0x14..0x17, ChangeCipher to application data) and a major version of 3
// look like TLS and go to the library; anything else is no TLS at all.
std::optional<bool> LooksLikeTls(const uint8_t* bytes, std::size_t size) {
  if (size >= 1 && (bytes[0] < 0x14 || bytes[0] > 0x17)) return false;
  if (size >= 2 && bytes[1] != 0x03) return false;
  if (size >= 2) return true;
  return std::nullopt;  // too short to tell
}

// The pin rule written out once more, independently: "sha256:" in any case,
// then 32 pairs of hex digits, a single colon allowed between two pairs.
std::optional<TlsPin> ReferencePin(const std::string& text) {
  const std::string prefix = "sha256:";
  if (text.size() < prefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if (c != prefix[i] && !(c >= 'A' && c <= 'Z' && c - 'A' + 'a' == prefix[i])) return std::nullopt;
  }
  static const char kHex[] = "0123456789abcdef0123456789ABCDEF";
  const auto digit = [](char c) -> int {
    if (c == '\0') return -1;
    const char* at = std::strchr(kHex, c);
    return at ? static_cast<int>(at - kHex) % 16 : -1;
  };
  TlsPin pin{};
  std::size_t i = prefix.size();
  for (std::size_t pair = 0; pair < pin.size(); ++pair) {
    if (pair > 0 && i < text.size() && text[i] == ':') ++i;
    if (i + 2 > text.size()) return std::nullopt;
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    pin[pair] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  if (i != text.size()) return std::nullopt;
  return pin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Require(veltrane::ParseTlsPin(text) == ReferencePin(text));

  if (size < 1) return 0;
  // The first byte chooses the trust, whether the stream is drawn out, and
  // how many cut sizes follow; the rest is the server's stream.
  const std::size_t cutCount = data[0] % 8;
  if (size < 1 + cutCount) return 0;
  const auto& context = data[0] & 8 ? Trusts().pin : Trusts().ca;
  const std::vector<uint8_t> cuts(data + 1, data + 1 + cutCount);
  std::vector<uint8_t> server(data + 1 + cutCount, data + size);
  if (data[0] & 16) server = DrawnOut(server);
  const uint8_t* stream = server.data();
  const std::size_t length = server.size();

  // The library decides on the bytes it has seen, and every byte within the
  // handshake's limit reaches it however the stream is cut: where it ends
  // up and why (down to the library's words) must be the same.
  const Outcome whole = Run(context, stream, length, {});
  const Outcome pieces = Run(context, stream, length, cuts);
  Require(whole.state == pieces.state && whole.verdict == pieces.verdict && whole.detail == pieces.detail);

  const std::optional<bool> tls = LooksLikeTls(stream, length);
  if (tls) Require((whole.verdict == TlsVerdict::kNotTls) == !*tls);
  if (!tls) Require(whole.state == TlsStage::State::kHandshake);
  return 0;
}
