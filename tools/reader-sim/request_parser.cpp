/*
 * Collects requests from bytes that arrive in arbitrary chunks. Feed appends them to pending_,
 * scans from the start, drops single bytes that cannot begin a request, and checks each candidate
 * frame with IsValidRequest before turning it into a ReaderRequest. When a header states a length
 * longer than the bytes buffered, FindCompleteRequest looks further ahead for a complete, valid
 * request. Only the consumed prefix is erased, so an unfinished request stays buffered for the
 * next Feed.
 */
#include "tools/reader-sim/request_parser.h"

#include <algorithm>

#include "device/frames.h"

namespace veltrane {

namespace {

bool IsRequestLength(uint8_t length) {
  return length == kReadRequestSize || length == kWriteRequestSize;
}

// The frame at the start of bytes, `length` long, is a well-formed request.
bool IsValidRequest(const std::vector<uint8_t>& bytes, std::size_t length) {
  // Callers have already checked the length, so a write-size frame must carry the write operation
  // and the read-size frame the read one.
  const uint8_t operation = length == kWriteRequestSize ? kOperationWrite : kOperationRead;
  // The checksum byte sits second to last and covers every byte before it; the terminator is the
  // last byte.
  return bytes[kRequestMarkFFAt] == kRequestMarkFF && bytes[kRequestMarkFAAt] == kFrameMarkFA &&
         bytes[kMarkOneAt] == kFrameMarkOne && bytes[kCommandAt] == kCommandSettings &&
         bytes[kOperationAt] == operation &&
         bytes[length - 2] == FrameChecksum(bytes.data(), length - 2) &&
         bytes[length - 1] == kFrameTerminator;
}

}  // namespace

std::vector<uint8_t> RequestParser::FrameAt(std::size_t start, std::size_t length) const {
  return std::vector<uint8_t>(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                              pending_.begin() + static_cast<std::ptrdiff_t>(start + length));
}

std::size_t RequestParser::FindCompleteRequest(std::size_t from) const {
  // The loop needs two bytes from `at`, as Feed does before it reads a length byte.
  for (std::size_t at = from; at + 1 < pending_.size(); ++at) {
    const uint8_t length = pending_[at + kLengthAt];
    if (pending_[at] != kRequestHeader || !IsRequestLength(length)) continue;
    // A candidate that would run past the buffered bytes is passed over, not waited for.
    if (pending_.size() - at < length) continue;
    if (IsValidRequest(FrameAt(at, length), length)) return at;
  }
  return pending_.size();
}

std::vector<ReaderRequest> RequestParser::Feed(const uint8_t* bytes, std::size_t count) {
  std::vector<ReaderRequest> requests;
  pending_.insert(pending_.end(), bytes, bytes + count);
  std::size_t start = 0;
  const auto drop = [&] {
    ++start;
    ++skipped_;
  };
  while (start < pending_.size()) {
    if (pending_[start] != kRequestHeader) {
      drop();
      continue;
    }
    // A header with no length byte after it yet is kept for the next Feed.
    if (pending_.size() - start < 2) break;
    const uint8_t length = pending_[start + kLengthAt];
    if (!IsRequestLength(length)) {
      drop();
      continue;
    }
    if (pending_.size() - start < length) {
      // Possibly a noise byte that looks like a header with a long length,
      // hiding a whole request behind it: skip to that request rather than
      // leave it unanswered until more bytes come.
      const std::size_t next = FindCompleteRequest(start + 1);
      // Nothing complete lies behind it, so everything from this header on is kept until more
      // bytes come.
      if (next == pending_.size()) break;
      skipped_ += next - start;
      start = next;
      continue;
    }
    const std::vector<uint8_t> frame = FrameAt(start, length);
    if (!IsValidRequest(frame, length)) {
      drop();
      continue;
    }
    ReaderRequest request;
    request.frame = frame;
    if (length == kWriteRequestSize) {
      request.kind = ReaderRequest::Kind::kWrite;
      std::copy(frame.begin() + kRequestRecordAt,
                frame.begin() + kRequestRecordAt + DeviceSettings::kSize,
                request.record.bytes.begin());
    }
    requests.push_back(std::move(request));
    start += length;
  }
  // Example: the first 5 bytes of a 9-byte read request stop at the break above with start 0, so
  // nothing is erased and a later Feed of 4 bytes completes the request.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
  return requests;
}

}  // namespace veltrane
