// Arbitrary byte streams arriving while the reply waiter polls. Beyond never
// crashing and always ending, whatever the waiter leaves in the log must be
// justified by the bytes that arrived:
// - "数据已经发送" alone is always allowed (no frame accepted);
// - any other text only if the received stream holds, as one contiguous run,
//   a frame that passes every rule and whose own bytes give exactly that text.
// The judge below restates the wire rules on its own, with plain literals,
// from the protocol and not from the waiter's code: it scans the received
// bytes for every candidate frame and formats each one's own bytes, so the
// waiter and the judge can disagree. Only the settings report's wording is
// shared (FormatSettingsReport), applied to the candidate's record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "device/device_report.h"
#include "device/reply_waiter.h"

namespace {

// Each text with the number of bytes received when it was set: a report may
// only rest on bytes that had arrived before it.
class TextLog : public veltrane::LogSink {
 public:
  explicit TextLog(const std::vector<uint8_t>& received) : received_(received) {}
  void SetText(const std::string& text) override {
    texts.push_back(text);
    arrived.push_back(received_.size());
  }
  std::vector<std::string> texts;
  std::vector<std::size_t> arrived;

 private:
  const std::vector<uint8_t>& received_;
};

// The text a reply frame starting at stream[at] would justify, or "" when no
// valid, reportable frame starts there. Rules: header 4E; length L from 2 to
// 60; the whole frame received; XOR of bytes 0..L-3 in byte L-2; byte 2 FA,
// byte 4 01; command 27 in byte 5 before the checksum; an operation byte
// (byte 6) nonzero is an acknowledgement and needs its result (byte 7)
// inside the frame: L >= 10; operation 0 is a settings reply and needs its
// 16-byte record (bytes 8..23) inside the frame: L >= 26.
std::string JustifiedText(const std::vector<uint8_t>& stream, std::size_t at) {
  if (at + 2 > stream.size() || stream[at] != 0x4E) return {};
  const std::size_t length = stream[at + 1];
  if (length < 2 || length > 60 || at + length > stream.size()) return {};
  const uint8_t* f = stream.data() + at;
  uint8_t x = 0;
  for (std::size_t i = 0; i + 2 < length; ++i) x ^= f[i];
  if (x != f[length - 2]) return {};
  if (length < 8 || f[2] != 0xFA || f[4] != 0x01 || f[5] != 0x27) return {};
  if (f[6] != 0) {
    if (length < 10) return {};
    return f[7] == 0 ? u8"设置成功" : u8"设置失败";
  }
  if (length < 26) return {};
  veltrane::DeviceSettings record;
  for (std::size_t i = 0; i < veltrane::DeviceSettings::kSize; ++i) record[i] = f[8 + i];
  return veltrane::FormatSettingsReport(record);
}

bool Justified(const std::vector<uint8_t>& stream, const std::string& text) {
  for (std::size_t at = 0; at < stream.size(); ++at)
    if (JustifiedText(stream, at) == text) return true;
  return false;
}

[[noreturn]] void Fail(const char* why, const std::vector<std::string>& texts) {
  std::fprintf(stderr, "reply path: %s\n", why);
  for (const std::string& t : texts) std::fprintf(stderr, "  log: %s\n", t.c_str());
  std::abort();
}

}  // namespace

// Input layout: byte 0 picks where in the ring the stream starts (so frames
// also straddle its end); then chunks, each one byte n followed by the
// (n % 32) bytes that arrive together. The first chunk is held before the
// waiter starts, each further one arrives after the next poll.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  veltrane::ReceiveRing ring;
  const std::size_t offset = size ? data[0] % veltrane::ReceiveRing::kSize : 0;
  for (std::size_t i = 0; i < offset; ++i) ring.Push(0xEE);
  ring.Discard();

  // What the waiter could have seen: the bytes the ring took (a full ring
  // drops what arrives).
  std::vector<uint8_t> received;
  std::size_t pos = size ? 1 : 0;
  auto push_chunk = [&] {
    if (pos >= size) return;
    const std::size_t n = data[pos++] % 32;
    for (std::size_t i = 0; i < n && pos < size; ++i) {
      const uint8_t b = data[pos++];
      if (ring.Push(b)) received.push_back(b);
    }
  };
  push_chunk();

  TextLog log(received);
  veltrane::ReplyWaiter waiter(ring, log);
  int polls = 0;
  waiter.Run([&](int) {
    ++polls;
    push_chunk();
    return true;
  });
  if (polls > veltrane::ReplyWaiter::kMaxPolls) Fail("more polls than allowed", log.texts);
  if (ring.Held() >= veltrane::ReceiveRing::kSize) Fail("ring over-full", log.texts);

  const std::vector<std::string>& texts = log.texts;
  if (texts.empty() || texts[0] != u8"数据已经发送") Fail("did not start with 数据已经发送", texts);
  if (texts.size() > 2) Fail("more than one report", texts);
  if (texts.size() == 2 &&
      !Justified(std::vector<uint8_t>(received.begin(),
                                      received.begin() + static_cast<std::ptrdiff_t>(log.arrived[1])),
                 texts[1]))
    Fail("report not justified by any frame received", texts);
  return 0;
}
