// A log box stand-in that remembers every text it was given, from any
// thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/log_sink.h"

namespace veltrane::test {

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
  // What the box shows now; "" before the first text.
  std::string last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace veltrane::test
