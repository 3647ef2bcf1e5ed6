// How long one byte takes on the reader's line: 38400 baud, 8N1, so ten
// bits (start, eight data, stop). What paces a reply and what a wait for
// the rest of one is reckoned in.
#pragma once

#include <chrono>

namespace veltrane {

constexpr std::chrono::nanoseconds kLineByteTime{10'000'000'000LL / 38400};

}  // namespace veltrane
