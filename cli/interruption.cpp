/*
 * Holds the stop flag and its callbacks under one lock: Request sets the flag once and runs each
 * callback, and a Subscription removes its callback when it is destroyed.
 */
#include "cli/interruption.h"

namespace veltrane::cli {

void Interruption::Request() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first request runs the callbacks; any later one returns here.
  if (requested_.exchange(true)) return;
  for (const Callback& callback : callbacks_) callback();
}

std::unique_ptr<Interruption::Subscription> Interruption::Subscribe(Callback callback) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requested_.load()) callback();
  callbacks_.push_front(std::move(callback));
  return std::unique_ptr<Subscription>(new Subscription(this, callbacks_.begin()));
}

Interruption::Subscription::~Subscription() {
  std::lock_guard<std::mutex> lock(owner_->mutex_);
  owner_->callbacks_.erase(it_);
}

}  // namespace veltrane::cli
