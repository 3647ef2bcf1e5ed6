// The benchmarks' summary of a series of timings: the median and the 99th
// percentile, in whatever unit the samples are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace veltrane::bench {

struct Stats {
  double median, p99;
};

// `samples` must not be empty.
inline Stats Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, std::size_t(q * (samples.size() - 1) + 0.5))];
  };
  return {at(0.5), at(0.99)};
}

}  // namespace veltrane::bench
