// Arbitrary bytes from a device server in RFC 2217 mode. Beyond never
// crashing, the decoding must not depend on how the stream is cut into
// segments (TCP cuts it anywhere), what the session holds must never go
// above its limit whatever the server floods (it takes no more than its
// room, and keeps every answer), and our own escaping of any data must
// decode back to exactly that data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serial/net_session.h"
#include "serial/telnet_codec.h"

namespace {

using veltrane::NetMode;
using veltrane::NetSession;
using veltrane::TelnetClient;

struct Decoded {
  std::vector<uint8_t> data;
  std::vector<uint8_t> out;
  int progress = 0;
};

void CheckHeld(const NetSession& session) {
  if (session.Held() > NetSession::kMaxHeld) std::abort();
}

// Feeds `bytes` in pieces whose sizes come from `cuts` (cycled), each as much
// of the piece as the session takes; the line is settled once the server
// has said enough, as the port does, so data is kept from then on. With
// `cuts` the session is emptied in small takes only every few pieces, so
// that it runs full.
Decoded Run(const uint8_t* bytes, std::size_t size, const std::vector<uint8_t>& cuts) {
  NetSession session(NetMode::kRfc2217);
  Decoded d;
  d.out = session.TakeOutgoing();
  std::size_t at = 0, k = 0;
  while (at < size) {
    std::size_t piece = cuts.empty() ? size : 1 + cuts[k++ % cuts.size()] % 16;
    if (piece > size - at) piece = size - at;
    const std::size_t room = session.Room();
    const std::size_t taken = session.Received(bytes + at, piece);
    // The room is a promise: that much is always taken whole.
    if (taken > piece || taken < std::min(piece, room)) std::abort();
    CheckHeld(session);
    at += taken;
    d.progress = static_cast<int>(session.Progress());
    if (!cuts.empty() && k % 4 != 0 && taken > 0) continue;  // let it fill
    const std::vector<uint8_t> out = session.TakeOutgoing();
    d.out.insert(d.out.end(), out.begin(), out.end());
    // Taken in small pieces, so that a partial take is fuzzed too.
    uint8_t small[7];
    while (const std::size_t n = session.TakeData(small, 1 + k % sizeof small))
      d.data.insert(d.data.end(), small, small + n);
  }
  const std::vector<uint8_t> out = session.TakeOutgoing();
  d.out.insert(d.out.end(), out.begin(), out.end());
  uint8_t small[7];
  while (const std::size_t n = session.TakeData(small, sizeof small)) d.data.insert(d.data.end(), small, small + n);
  return d;
}

std::vector<uint8_t> WithoutLineSettings(std::vector<uint8_t> out) {
  const std::vector<uint8_t> line = TelnetClient::LineSettings();
  const auto at = std::search(out.begin(), out.end(), line.begin(), line.end());
  if (at != out.end()) out.erase(at, at + static_cast<std::ptrdiff_t>(line.size()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first bytes choose where the stream is cut; the rest is the stream.
  const std::size_t cutCount = data[0] % 8;
  if (size < 1 + cutCount) return 0;
  const std::vector<uint8_t> cuts(data + 1, data + 1 + cutCount);
  const uint8_t* stream = data + 1 + cutCount;
  const std::size_t length = size - 1 - cutCount;

  const Decoded whole = Run(stream, length, {});
  const Decoded pieces = Run(stream, length, cuts);
  if (whole.data.size() > length || pieces.data.size() > length) std::abort();
  // Where the line was settled depends on the cuts (the port looks after
  // each receive), and data counts from there; so do whether and where the
  // line settings went out (a server that accepted COM-PORT and took it
  // back). Where the negotiation ends up and the answers never do: an
  // answer is never dropped.
  if (whole.progress != pieces.progress) std::abort();
  if (WithoutLineSettings(whole.out) != WithoutLineSettings(pieces.out)) std::abort();

  // Our escaping, decoded as the server's stream, is the data itself, once
  // the line is settled; taken as the port takes it, in what room there is.
  NetSession echo(NetMode::kRfc2217);
  const std::vector<uint8_t> welcome = {255, 253, 44, 255, 250, 44, 101, 0, 0, 0x96, 0, 255, 240,
                                        255, 250, 44, 102, 8, 255, 240, 255, 250, 44, 103, 1, 255, 240,
                                        255, 250, 44, 104, 1, 255, 240};
  echo.Received(welcome.data(), welcome.size());
  if (echo.Progress() != NetSession::Negotiation::kDone) std::abort();
  echo.TakeOutgoing();
  const std::vector<uint8_t> wire = echo.Encode(stream, length);
  std::vector<uint8_t> back;
  for (std::size_t at = 0; at < wire.size();) {
    at += echo.Received(wire.data() + at, wire.size() - at);
    CheckHeld(echo);
    uint8_t piece[64];
    while (const std::size_t n = echo.TakeData(piece, sizeof piece)) back.insert(back.end(), piece, piece + n);
  }
  if (echo.HasData()) std::abort();
  if (back != std::vector<uint8_t>(stream, stream + length)) std::abort();
  return 0;
}
