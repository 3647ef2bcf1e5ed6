// Windows: console control events are not taken over; Ctrl-C ends the
// process as it always has, and the system closes its handles (a COM port
// has no exclusive mode that outlives its handle).
#include "cli/interruption.h"

namespace veltrane::cli {

struct Interruption::Platform {};

Interruption::Interruption() : platform_(std::make_unique<Platform>()) {}

Interruption::~Interruption() = default;

}  // namespace veltrane::cli
