// Starting a thread that nobody joins: a helper left to finish on its own
// (a blocking look-up the caller stops waiting for). The work must own all
// it touches.
#pragma once

#include <functional>

namespace veltrane {

// Starts `work` on a thread of its own: 0, or the system's code when the
// thread could not be started (then `work` never runs).
int StartDetached(std::function<void()> work);

}  // namespace veltrane
