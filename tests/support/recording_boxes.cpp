/*
 * Records message boxes under one mutex, copying each into the shared event list when there is
 * one, and wakes every thread waiting for a box count.
 */
#include "tests/support/recording_boxes.h"

namespace veltrane::test {

void RecordingBoxes::Show(const std::string& text, const std::string& caption, BoxIcon icon) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back({text, caption, icon, std::this_thread::get_id()});
    if (events_) events_->push_back("box[" + caption + "]:" + text);
  }
  // Notifies after the lock is released, so a woken waiter can take the mutex at once.
  cv_.notify_all();
}

std::vector<ShownBox> RecordingBoxes::Shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void RecordingBoxes::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.clear();
}

bool RecordingBoxes::WaitFor(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wakeups; the result is false when the count is still
  // short at `limit`.
  return cv_.wait_for(lock, limit, [&] { return shown_.size() >= count; });
}

}  // namespace veltrane::test
