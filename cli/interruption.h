// Ctrl-C, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and the console
// window closed) as requests to stop: the tool does not die in the middle of
// a transaction (which would leave a port locked and a batch of cards
// unreported) but ends what it is doing, gives its ports back and reports
// what was done. One implementation per platform.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace veltrane::cli {

// What requests a stop on this platform, as --help names it.
extern const char kStopRequests[];

class Interruption {
 public:
  using Callback = std::function<void()>;

  // Starts listening (for the whole run; the first one made does).
  Interruption();
  // Stops listening; the signals (console events) get their usual effect
  // back.
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  bool Requested() const { return requested_.load(); }
  // Asks to stop, as a signal does: for tests and for the platform half.
  void Request();

  // Runs `callback` (on another thread) when a stop is requested while the
  // returned handle lives; at once when one already was.
  class Subscription {
   public:
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    friend class Interruption;
    Subscription(const Interruption* owner, std::list<Callback>::iterator it) : owner_(owner), it_(it) {}
    const Interruption* owner_;
    std::list<Callback>::iterator it_;
  };
  std::unique_ptr<Subscription> Subscribe(Callback callback) const;

 private:
  struct Platform;

  std::atomic<bool> requested_{false};
  mutable std::mutex mutex_;
  mutable std::list<Callback> callbacks_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace veltrane::cli
