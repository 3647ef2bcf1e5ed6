// Looking a host name up within a deadline, although the system's resolver
// has no limit of its own that the caller could set: the look-up runs on a
// helper thread that is left behind when the deadline comes first. The
// helper owns everything it touches (the call and a result shared with the
// waiter), so a late answer lands in memory nobody else uses and is freed
// with the helper.
#pragma once

#include <functional>
#include <vector>

#include "serial/net_link.h"

namespace veltrane {

// A blocking look-up: 0 with the addresses, or the error. It must own
// whatever it reads (copies, not references to the caller's data).
using BlockingLookUp = std::function<int(std::vector<NetAddress>*)>;

// Runs `lookUp` and waits for it until `deadline` (the steady clock's): its
// result, `timedOut` when the deadline came first, or the error of starting
// the helper.
int LookUpWithin(BlockingLookUp lookUp, NetClock::time_point deadline, int timedOut,
                 std::vector<NetAddress>* out);

}  // namespace veltrane
