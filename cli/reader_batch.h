// Several readers at once: one thread per reader, each with its own port and
// transaction, so eight readers take about as long as one.
#pragma once

#include <functional>
#include <vector>

#include "cli/reader_job.h"

namespace veltrane::cli {

// Runs the job on every target in parallel. `finished` is called once per
// reader as it ends (from that reader's thread, one call at a time), with
// its index in `targets`. Returns the outcomes in the order of `targets`.
std::vector<ReaderOutcome> RunReaders(const ReaderJob& job, const std::vector<ReaderTarget>& targets,
                                      const std::function<void(std::size_t index, const ReaderOutcome&)>& finished);

}  // namespace veltrane::cli
