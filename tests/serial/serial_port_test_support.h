// What the serial port tests stand on besides tests/support: ports resolved
// to pseudo-terminals, and an owner that records every notification and box
// that reaches it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/message_box.h"
#include "common/ui_call.h"
#include "serial/serial_port.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/waiting.h"

namespace veltrane::serial_test {

inline PortResolver ResolverFor(std::map<int, std::string> paths) {
  return [paths = std::move(paths)](int number) {
    const auto it = paths.find(number);
    return it == paths.end() ? std::string() : it->second;
  };
}

struct SeenMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  std::thread::id thread;
};

// The dialog's part, recorded. Its UiCall treats the constructing thread as
// the user-interface thread; calls from other threads go to the poster.
class RecordingOwner : public PortOwner {
 public:
  explicit RecordingOwner(UiPoster poster = {}) : call_(std::move(poster)) {}

  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(SeenMessage{message, wParam, lParam, std::this_thread::get_id()});
    }
    cv_.notify_all();
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes* PortMessageBoxes() override { return &boxes_; }

  std::vector<SeenMessage> Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<test::ShownBox> Boxes() const { return boxes_.Shown(); }
  bool WaitForMessages(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, test::kPatience, [&] { return messages_.size() >= count; });
  }
  bool WaitForBoxes(std::size_t count) { return boxes_.WaitFor(count); }

 private:
  UiCall call_;
  test::RecordingBoxes boxes_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SeenMessage> messages_;
};

}  // namespace veltrane::serial_test
