/*
 * Splits the runs into network readers and local ones. Network readers go to RunNetReaders on the
 * calling thread; local readers are pulled from a shared counter by up to kMostLocalAtOnce worker
 * threads. Every result passes through one mutex-guarded callback, which stores the report at the
 * run's own index and forwards it, so calls to `finished` never overlap. RunReaders builds one
 * plan from the job, runs it on every target, and turns each report into an outcome.
 */
#include "cli/reader_batch.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/net_engine.h"
#include "cli/reader_link.h"
#include "cli/trace_log.h"
#include "serial/system_error_text.h"
#include "serial/port_list.h"
#include "serial/port_url.h"

namespace veltrane::cli {

namespace {

// The URL a target reaches: its own, or the one its COM alias names.
std::string NetworkUrl(const ReaderTarget& target, const PortResolver& resolver) {
  // A URL on the target wins. Otherwise the COM number's device path is used, and only a path that
  // is itself a port URL makes the target a network reader, so an empty result means local.
  if (!target.url.empty()) return target.url;
  const std::string path = resolver ? resolver(target.number) : DevicePathForPort(target.number);
  return IsPortUrl(path) ? path : std::string();
}

ReaderReport ThreadFailed(const std::system_error& error) {
  ReaderReport report;
  report.end = ReaderEnd::kLineFailed;
  report.detail = u8"无法启动线程：" + SystemErrorText(error.code().value());
  return report;
}

}  // namespace

std::vector<ReaderReport> RunReaderRuns(const std::vector<ReaderRun>& runs, TraceLog* trace,
                                        const Interruption* interruption, const PortResolver& resolver,
                                        const std::function<void(std::size_t, const ReaderReport&)>& finished) {
  std::vector<ReaderReport> reports(runs.size());
  std::mutex mutex;
  // The lock serialises the writes into reports and the calls to `finished`, which come from
  // worker threads and the calling thread alike.
  const auto done = [&](std::size_t i, const ReaderReport& report) {
    std::lock_guard<std::mutex> lock(mutex);
    reports[i] = report;
    if (finished) finished(i, reports[i]);
  };

  std::vector<NetJob> net;
  std::vector<std::size_t> netIndex;
  std::vector<std::size_t> local;
  net.reserve(runs.size());
  netIndex.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::string url = NetworkUrl(runs[i].target, resolver);
    if (url.empty()) {
      local.push_back(i);
    } else {
      net.push_back({std::move(url), runs[i].target.name, &runs[i].plan, runs[i].target.trust});
      netIndex.push_back(i);
    }
  }

  // Local readers: a few workers, each taking the next reader when done.
  std::atomic<std::size_t> nextLocal{0};
  const auto work = [&] {
    // fetch_add hands each index to exactly one worker, and a worker stops once the counter passes
    // local.size(). With 40 local readers and 32 workers, the first 8 workers to finish take the
    // remaining 8.
    for (std::size_t k; (k = nextLocal.fetch_add(1)) < local.size();) {
      const std::size_t i = local[k];
      const ReaderRun& run = runs[i];
      std::unique_ptr<ReaderTrace> readerTrace;
      if (trace) readerTrace = std::make_unique<ReaderTrace>(*trace, run.target.name);
      ReaderLink link(readerTrace.get(), resolver, run.target.number, run.target.url);
      done(i, RunReaderSteps(run.plan, link, interruption));
    }
  };
  std::vector<std::thread> workers;
  // One local reader alone, without network readers, needs no worker.
  const bool inline_local = net.empty() && local.size() == 1;
  // Zero when the single reader runs inline; otherwise one worker per local reader, at most 32.
  const std::size_t wanted = inline_local ? 0 : std::min(local.size(), kMostLocalAtOnce);
  for (std::size_t w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error& error) {
      // Fewer workers do the same work; with none at all, the local readers
      // fail as the threads failed, and say so.
      if (workers.empty()) {
        // This drains the queue only when no worker started at all; if some did start, they take
        // every remaining index themselves.
        for (std::size_t k; (k = nextLocal.fetch_add(1)) < local.size();) done(local[k], ThreadFailed(error));
      }
      break;
    }
  }
  // inline_local requires net to be empty, so running it here before the network readers delays
  // nothing.
  if (inline_local) work();

  // netIndex maps the engine's job index back to the reader's position in `runs`.
  RunNetReaders(net, trace, interruption, [&](std::size_t k, const ReaderReport& report) { done(netIndex[k], report); });
  // The join comes after the network readers so that both kinds run at the same time; reports is
  // complete only after it.
  for (std::thread& t : workers) t.join();
  return reports;
}

std::vector<ReaderOutcome> RunReaders(const ReaderJob& job, const std::vector<ReaderTarget>& targets,
                                      const std::function<void(std::size_t, const ReaderOutcome&)>& finished) {
  std::vector<ReaderRun> runs;
  runs.reserve(targets.size());
  const ReaderPlan plan = PlanOf(job);
  for (const ReaderTarget& t : targets) runs.push_back({t, plan});
  std::vector<ReaderOutcome> outcomes(targets.size());
  // The callback runs under done's lock, so writing outcomes[i] here never overlaps another
  // reader's write.
  RunReaderRuns(runs, job.trace, job.interruption, job.resolver, [&](std::size_t i, const ReaderReport& report) {
    outcomes[i] = OutcomeOf(job, targets[i], report);
    if (finished) finished(i, outcomes[i]);
  });
  return outcomes;
}

}  // namespace veltrane::cli
