/*
 * Formats --trace output. TraceLog stamps each line with the milliseconds since start and writes
 * it whole under a lock. ReaderTrace gathers one port's received bytes and flushes them as a
 * single line before every waiter event (a skipped byte, a frame, a line failure), so the bytes
 * always appear before the verdict on them.
 */
#include "cli/trace_log.h"

namespace veltrane::cli {

namespace {

const char* VerdictText(FrameVerdict verdict) {
  switch (verdict) {
    case FrameVerdict::kAccepted: return u8"接受帧";
    case FrameVerdict::kBadChecksum: return u8"校验和错误，丢弃";
    case FrameVerdict::kBadFixedBytes: return u8"固定字节错误，丢弃";
    case FrameVerdict::kTooShort: return u8"帧太短，丢弃";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

}  // namespace

void TraceLog::Line(Clock::time_point at, const std::string& port, const std::string& text) {
  const double ms = std::chrono::duration<double, std::milli>(at - start_).count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10.3f ms ", ms);
  const std::string line = stamp + port + " " + text + "\n";
  // The line is built before locking, so the lock covers only the write, and lines from several
  // ports never mix within one line.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

void ReaderTrace::OnRequest(const uint8_t* frame, std::size_t length) {
  log_.Line(TraceLog::Clock::now(), port_, u8"发送 " + FormatHex(frame, length));
}

void ReaderTrace::OnReceived(uint8_t byte) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (received_.empty()) first_received_ = TraceLog::Clock::now();
  received_.push_back(byte);
}

void ReaderTrace::FlushReceived() {
  std::vector<uint8_t> bytes;
  TraceLog::Clock::time_point at;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping under the lock empties the buffer, so bytes arriving during the write start a new
    // line with their own first-arrival stamp.
    bytes.swap(received_);
    at = first_received_;
  }
  if (!bytes.empty()) log_.Line(at, port_, u8"收到 " + FormatHex(bytes.data(), bytes.size()));
}

void ReaderTrace::OnLineFailure(const std::string& text) {
  FlushReceived();
  log_.Line(TraceLog::Clock::now(), port_, u8"串口故障，不再等待应答：" + text);
}

void ReaderTrace::OnSkipped(uint8_t byte) {
  FlushReceived();
  log_.Line(TraceLog::Clock::now(), port_, u8"跳过杂散字节 " + FormatHex(&byte, 1));
}

void ReaderTrace::OnFrame(FrameVerdict verdict, Reply::Kind answer, const uint8_t* frame, std::size_t length) {
  FlushReceived();
  std::string text = VerdictText(verdict);
  if (verdict == FrameVerdict::kAccepted) {
    // A well-formed frame is taken, but only one of the settings command is
    // an answer: say so, rather than "accepted" followed by "no answer".
    switch (answer) {
      case Reply::Kind::kOtherCommand: {
        const uint8_t command = frame[kCommandAt];
        text = u8"帧正确但命令字节为 " + FormatHex(&command, 1) + u8"（不是 27），不是应答，结束等待";
        break;
      }
      case Reply::Kind::kNone:
        text = u8"帧正确但太短，装不下设置或结果，不是应答，结束等待";
        break;
      // Any other answer kind is a real reply and keeps the plain accepted text.
      default:
        break;
    }
  }
  log_.Line(TraceLog::Clock::now(), port_, text + " " + FormatHex(frame, length));
}

}  // namespace veltrane::cli
