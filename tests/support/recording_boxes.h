// Message boxes recorded instead of shown. Boxes may come from any thread:
// each one keeps the thread it was shown on, and a test can wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/message_box.h"
#include "tests/support/waiting.h"

namespace veltrane::test {

struct ShownBox {
  std::string text;
  std::string caption;
  BoxIcon icon = BoxIcon::kNone;
  std::thread::id thread;
};

// A list of what happened, in order, shared by several recording fakes of
// one test ("box[caption]:text", "log:text", ...).
using Events = std::vector<std::string>;

class RecordingBoxes : public MessageBoxes {
 public:
  RecordingBoxes() = default;
  // Each box also goes into `events` as "box[caption]:text".
  explicit RecordingBoxes(Events& events) : events_(&events) {}

  void Show(const std::string& text, const std::string& caption, BoxIcon icon) override;

  std::vector<ShownBox> Shown() const;
  void Clear();
  // True once `count` boxes were shown, false when `limit` passed first.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = kPatience);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ShownBox> shown_;
  Events* events_ = nullptr;
};

}  // namespace veltrane::test
