#include "cli/reader_batch.h"

#include <mutex>
#include <thread>

namespace veltrane::cli {

std::vector<ReaderOutcome> RunReaders(const ReaderJob& job, const std::vector<ReaderTarget>& targets,
                                      const std::function<void(std::size_t, const ReaderOutcome&)>& finished) {
  std::vector<ReaderOutcome> outcomes(targets.size());
  std::mutex mutex;
  auto run = [&](std::size_t i) {
    ReaderOutcome outcome = RunReaderJob(job, targets[i]);
    std::lock_guard<std::mutex> lock(mutex);
    outcomes[i] = std::move(outcome);
    if (finished) finished(i, outcomes[i]);
  };
  if (targets.size() == 1) {
    run(0);
    return outcomes;
  }
  std::vector<std::thread> threads;
  threads.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) threads.emplace_back(run, i);
  for (std::thread& t : threads) t.join();
  return outcomes;
}

}  // namespace veltrane::cli
