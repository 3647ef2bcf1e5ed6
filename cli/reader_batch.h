// Many readers in one run, for read, write and apply alike: the network
// readers on the engine (net_engine.h), one event loop on the calling
// thread; local serial readers on a few threads of their own (each with its
// port's thread: a PC has few ports). The same steps (ReaderSteps) for both.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "cli/reader_job.h"
#include "cli/reader_steps.h"

namespace veltrane::cli {

struct ReaderRun {
  ReaderTarget target;
  ReaderPlan plan;
};

// Local readers handled at once; the others wait for one of them to end.
constexpr std::size_t kMostLocalAtOnce = 32;

// Runs every reader. `finished` is called once per reader as it ends, one
// call at a time (from the calling thread or a local reader's), with its
// index in `runs`. Returns the reports in the order of `runs`. A thread
// that cannot be started is a reader that fails, reported as such.
std::vector<ReaderReport> RunReaderRuns(const std::vector<ReaderRun>& runs, TraceLog* trace,
                                        const Interruption* interruption, const PortResolver& resolver,
                                        const std::function<void(std::size_t index, const ReaderReport&)>& finished);

// The job on every target (read, write, write --verify).
std::vector<ReaderOutcome> RunReaders(const ReaderJob& job, const std::vector<ReaderTarget>& targets,
                                      const std::function<void(std::size_t index, const ReaderOutcome&)>& finished);

}  // namespace veltrane::cli
