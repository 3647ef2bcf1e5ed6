// Picks the tool's requests out of the byte stream a reader receives: the
// 9-byte read request and the 25-byte write request, each checked for its
// fixed bytes, operation, checksum and terminator. Anything else is line
// noise and skipped, one byte at a time, so a real request right behind a
// broken one is still found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/device_settings.h"

namespace veltrane {

struct ReaderRequest {
  enum class Kind { kRead, kWrite };
  Kind kind = Kind::kRead;
  DeviceSettings record;       // write requests only
  std::vector<uint8_t> frame;  // the request as received
};

class RequestParser {
 public:
  // Appends received bytes; returns the requests they complete, in order.
  std::vector<ReaderRequest> Feed(const uint8_t* bytes, std::size_t count);

  // Bytes dropped as noise so far.
  std::size_t skipped() const { return skipped_; }

 private:
  std::vector<uint8_t> FrameAt(std::size_t start, std::size_t length) const;
  // Start of the first complete, valid request at or after `from`; the
  // pending size when there is none.
  std::size_t FindCompleteRequest(std::size_t from) const;

  std::vector<uint8_t> pending_;
  std::size_t skipped_ = 0;
};

}  // namespace veltrane
