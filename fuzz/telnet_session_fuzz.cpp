// Arbitrary bytes from a device server in RFC 2217 mode. Beyond never
// crashing, the decoding must not depend on how the stream is cut into
// segments (TCP cuts it anywhere), the answers it queues must stay bounded
// whatever the server floods, and our own escaping of any data must decode
// back to exactly that data.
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

// Feeds `bytes` in pieces whose sizes come from `cuts` (cycled).
Decoded Run(const uint8_t* bytes, std::size_t size, const std::vector<uint8_t>& cuts) {
  NetSession session(NetMode::kRfc2217);
  Decoded d;
  d.out = session.TakeOutgoing();
  std::size_t at = 0, k = 0;
  while (at < size) {
    std::size_t piece = cuts.empty() ? size : 1 + cuts[k++ % cuts.size()] % 16;
    if (piece > size - at) piece = size - at;
    session.Received(bytes + at, piece);
    at += piece;
    const std::vector<uint8_t> out = session.TakeOutgoing();
    if (out.size() > TelnetClient::kMaxPendingReplies + 256) std::abort();  // bounded per step
    d.out.insert(d.out.end(), out.begin(), out.end());
    // Taken in small pieces, so that a partial take is fuzzed too.
    uint8_t taken[7];
    while (const std::size_t n = session.TakeData(taken, 1 + k % sizeof taken))
      d.data.insert(d.data.end(), taken, taken + n);
  }
  // Where the negotiation ends up, and what that sends, once at the end:
  // the same for every way of cutting.
  d.progress = static_cast<int>(session.Progress());
  const std::vector<uint8_t> out = session.TakeOutgoing();
  d.out.insert(d.out.end(), out.begin(), out.end());
  return d;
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
  if (whole.data != pieces.data) std::abort();
  if (whole.data.size() > length) std::abort();
  if (whole.out != pieces.out || whole.progress != pieces.progress) std::abort();

  // Our escaping, decoded as the server's stream, is the data itself.
  NetSession echo(NetMode::kRfc2217);
  const std::vector<uint8_t> wire = echo.Encode(stream, length);
  echo.Received(wire.data(), wire.size());
  std::vector<uint8_t> back;
  back.resize(length + 1);
  back.resize(echo.TakeData(back.data(), back.size()));
  if (echo.HasData()) std::abort();
  if (back != std::vector<uint8_t>(stream, stream + length)) std::abort();
  return 0;
}
