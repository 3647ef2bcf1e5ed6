/*
 * Runs the work on a detached std::thread and reports a failed start as the thrown system_error's
 * code.
 */
#include <system_error>
#include <thread>
#include <utility>

#include "common/detached_thread.h"

namespace veltrane {

int StartDetached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

}  // namespace veltrane
