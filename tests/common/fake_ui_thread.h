// The one fake user-interface thread lives in tests/support; this name stays
// for the tests that still include it from here.
#pragma once

#include "tests/support/ui_thread.h"

namespace veltrane {
using test::FakeUiThread;
}  // namespace veltrane
