// --trace: the line's traffic on standard error, one line per event with the
// milliseconds since the tool started. Requests and received bytes as hex
// ("21 09 FF ..."), and what the reply waiter made of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/hex_text.h"
#include "device/frames.h"
#include "device/reply_waiter.h"

namespace veltrane::cli {

// Where trace lines go; shared by the readers handled at once.
class TraceLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TraceLog(FILE* out, Clock::time_point start = Clock::now()) : out_(out), start_(start) {}
  // "  12.345 ms COM5 <text>", written whole.
  void Line(Clock::time_point at, const std::string& port, const std::string& text);

 private:
  FILE* out_;
  Clock::time_point start_;
  std::mutex mutex_;
};

// One reader's trace. Received bytes are gathered and written as one line
// when the waiter next looks at them (or when the transaction ends), stamped
// with the arrival of the first of them; the waiter's verdicts follow.
class ReaderTrace final : public TransactionObserver {
 public:
  ReaderTrace(TraceLog& log, std::string port) : log_(log), port_(std::move(port)) {}

  void OnRequest(const uint8_t* frame, std::size_t length) override;
  // From the port's thread, one byte at a time.
  void OnReceived(uint8_t byte);
  // Writes what was received and not yet written.
  void FlushReceived();
  // The line failed (hung up, a read or write failed): no answer will come,
  // and the waiter stops at once.
  void OnLineFailure(const std::string& text);

  void OnSkipped(uint8_t byte) override;
  void OnFrame(FrameVerdict verdict, Reply::Kind answer, const uint8_t* frame, std::size_t length) override;

 private:
  TraceLog& log_;
  const std::string port_;
  std::mutex mutex_;
  std::vector<uint8_t> received_;
  TraceLog::Clock::time_point first_received_{};
};

}  // namespace veltrane::cli
