// Arbitrary byte streams arriving while the reply waiter polls: the waiter
// and the report must never read outside the ring or the record, never
// crash and always end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/log_sink.h"
#include "device/reply_waiter.h"

namespace {

class NullLog : public veltrane::LogSink {
 public:
  void SetText(const std::string& text) override { length += text.size(); }
  std::size_t length = 0;
};

}  // namespace

// Input layout: each chunk starts with one byte n; the next (n % 32) bytes
// arrive after the following poll. The first chunk is held before the
// waiter starts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  veltrane::ReceiveRing ring;
  // Start somewhere in the ring so frames also straddle its end.
  const std::size_t offset = size ? data[0] % veltrane::ReceiveRing::kSize : 0;
  for (std::size_t i = 0; i < offset; ++i) ring.Push(0xEE);
  ring.Discard();

  std::size_t pos = size ? 1 : 0;
  auto push_chunk = [&] {
    if (pos >= size) return;
    const std::size_t n = data[pos++] % 32;
    for (std::size_t i = 0; i < n && pos < size; ++i) ring.Push(data[pos++]);
  };
  push_chunk();

  NullLog log;
  veltrane::ReplyWaiter waiter(ring, log);
  int polls = 0;
  waiter.Run([&](int) {
    ++polls;
    push_chunk();
    return true;
  });
  if (polls > veltrane::ReplyWaiter::kMaxPolls) std::abort();
  if (ring.Held() >= veltrane::ReceiveRing::kSize) std::abort();
  return 0;
}
