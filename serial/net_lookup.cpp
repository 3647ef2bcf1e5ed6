/*
 * Runs a blocking look-up on a detached helper and waits for the shared result until the deadline;
 * shared ownership keeps that result alive for a helper that finishes late.
 */
#include "serial/net_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "common/detached_thread.h"

namespace veltrane {

namespace {

// What the helper and the waiter share; whichever lets go last frees it.
struct LookUpResult {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  int error = 0;
  std::vector<NetAddress> addresses;
};

}  // namespace

int LookUpWithin(BlockingLookUp lookUp, NetClock::time_point deadline, int timedOut,
                 std::vector<NetAddress>* out) {
  const auto result = std::make_shared<LookUpResult>();
  // The helper captures its own reference to the result and the moved look-up, needing nothing
  // from this frame once it returns.
  const int started = StartDetached([result, lookUp = std::move(lookUp)] {
    std::vector<NetAddress> addresses;
    const int error = lookUp(&addresses);
    std::lock_guard<std::mutex> guard(result->lock);
    result->addresses = std::move(addresses);
    result->error = error;
    result->done = true;
    result->ended.notify_all();
  });
  if (started != 0) return started;
  std::unique_lock<std::mutex> guard(result->lock);
  // On timeout the result is left untouched, for the helper to fill unseen.
  if (!result->ended.wait_until(guard, deadline, [&] { return result->done; })) return timedOut;
  *out = std::move(result->addresses);
  return result->error;
}

}  // namespace veltrane
