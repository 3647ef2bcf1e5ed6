// The benchmarks' user-interface thread is the tests' one: a queue of calls
// run by one thread that sleeps without a time limit while the queue is
// empty, like a GUI's idle event loop (so it adds no wake-ups of its own).
#pragma once

#include "tests/support/ui_thread.h"

namespace veltrane::bench {
using UiLoop = test::FakeUiThread;
}  // namespace veltrane::bench
