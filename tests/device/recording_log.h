#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/log_sink.h"
#include "device/frames.h"

namespace veltrane {

// Log box stand-in that remembers every text it was given.
class RecordingLog : public LogSink {
 public:
  void SetText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(text);
  }
  std::vector<std::string> texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  std::string last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

inline std::vector<uint8_t> WithChecksum(std::vector<uint8_t> frame) {
  // Fills the checksum slot (second to last) of a complete frame.
  frame[frame.size() - 2] = FrameChecksum(frame.data(), frame.size() - 2);
  return frame;
}

// The frame with byte `at` set to `value` and its checksum made to fit again.
inline std::vector<uint8_t> WithByte(std::vector<uint8_t> frame, std::size_t at, uint8_t value) {
  frame[at] = value;
  return WithChecksum(frame);
}

// The frame with a checksum that does not fit.
inline std::vector<uint8_t> WithBadChecksum(std::vector<uint8_t> frame) {
  frame[frame.size() - 2] ^= 1;
  return frame;
}

inline std::vector<uint8_t> AckFrame(uint8_t result) {
  return WithChecksum({0x4E, 0x0A, 0xFA, 0x00, 0x01, 0x27, 0x01, result, 0x00, 0x0D});
}

inline std::vector<uint8_t> SettingsFrame(const DeviceSettings& r) {
  std::vector<uint8_t> f = {0x4E, 0x1A, 0xFA, 0x00, 0x01, 0x27, 0x00, 0x00};
  f.insert(f.end(), r.bytes.begin(), r.bytes.end());
  f.push_back(0);
  f.push_back(0x0D);
  return WithChecksum(f);
}

}  // namespace veltrane
