// The command-line tool's device path, timed: what veltrane-cli does for
// one reader (its transaction, without the window's 100 ms pause), and for
// eight readers handled at once, against simulated readers that pace their
// bytes at 38400 baud.
//   transaction  ReaderLink::Read, request queued -> result in hand; no
//                100 ms pause, and the waiter stepped as bytes arrive
//   readers      RunReaders: open, read, close; one reader, then eight
// Prints figures only, no pass/fail.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "cli/reader_batch.h"
#include "cli/reader_link.h"
#include "tools/reader-sim/reader_simulator.h"

namespace veltrane::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr double kByteMillis = 1e3 * 10 / 38400;  // 0.2604 ms on a 38400 8N1 line

// User and system time of the whole process so far.
double CpuMillis() {
  return std::chrono::duration<double, std::milli>(std::chrono::nanoseconds(
             std::clock() * (1'000'000'000LL / CLOCKS_PER_SEC))).count();
}

// Simulated readers, numbered from 1.
class Readers {
 public:
  explicit Readers(int count) {
    for (int i = 0; i < count; ++i) {
      sims_.push_back(std::make_unique<ReaderSimulator>());
      std::string error;
      if (!sims_.back()->Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        std::exit(1);
      }
    }
  }
  PortResolver Resolver() const {
    return [this](int n) {
      return n >= 1 && n <= static_cast<int>(sims_.size()) ? sims_[n - 1]->SlavePath() : std::string();
    };
  }
  std::vector<cli::ReaderTarget> Targets() const {
    std::vector<cli::ReaderTarget> targets;
    for (std::size_t i = 0; i < sims_.size(); ++i)
      targets.push_back({static_cast<int>(i + 1), "COM" + std::to_string(i + 1), {}});
    return targets;
  }

 private:
  std::vector<std::unique_ptr<ReaderSimulator>> sims_;
};

std::vector<double> Transactions(int count) {
  Readers readers(1);
  cli::ReaderLink link(nullptr, readers.Resolver());
  std::string error;
  if (!link.Open(1, &error)) {
    std::fprintf(stderr, "open: %s\n", error.c_str());
    std::exit(1);
  }
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point t0 = Clock::now();
    const TransactionResult r = link.Read();
    samples.push_back(Millis(Clock::now() - t0).count());
    if (r.kind != Reply::Kind::kSettings) {
      std::fprintf(stderr, "transaction %d: no settings reply\n", i);
      std::exit(1);
    }
  }
  return samples;
}

// Wall time of handling the readers at once, one round.
double Batch(const Readers& readers) {
  cli::ReaderJob job;
  job.command = cli::Command::kRead;
  job.resolver = readers.Resolver();
  const Clock::time_point t0 = Clock::now();
  const auto outcomes = cli::RunReaders(job, readers.Targets(), {});
  const double ms = Millis(Clock::now() - t0).count();
  for (const auto& o : outcomes) {
    if (o.status != cli::kExitOk) {
      std::fprintf(stderr, "%s: %s\n", o.target.name.c_str(), o.message.c_str());
      std::exit(1);
    }
  }
  return ms;
}

}  // namespace
}  // namespace veltrane::bench

int main(int argc, char** argv) {
  using namespace veltrane::bench;
  int count = 200;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--transactions") == 0) count = std::max(1, std::atoi(argv[i + 1]));

  // The protocol floor here: the simulator paces its 26-byte reply at line
  // rate, while the 9-byte request crosses the pseudo-terminal at once (on a
  // real line it adds 2.3 ms to both the floor and the time).
  const double floor = 26 * kByteMillis;
  const Stats t = Summarise(Transactions(count));
  char label[64];
  std::snprintf(label, sizeof label, "cli read transaction, n=%d", count);
  std::printf("%-34s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %8s\n", label, t.median, t.p99, floor,
              t.median - floor, "<1 ms");
  std::printf("%-34s %12s %12s %9.2f ms\n", "  (wire time of the 26 B reply)", "", "", floor);

  // One reader and eight readers take turns, so that both see the same load.
  const int rounds = std::max(10, count / 4);
  // The processor time of the whole process (simulators included) tells
  // how much of the wall time is work and how much waiting for a core.
  const Readers oneReader(1), eightReaders(8);
  std::vector<double> one, eight;
  double cpuOne = 0, cpuEight = 0;
  for (int i = 0; i < rounds; ++i) {
    double c0 = CpuMillis();
    one.push_back(Batch(oneReader));
    cpuOne += CpuMillis() - c0;
    c0 = CpuMillis();
    eight.push_back(Batch(eightReaders));
    cpuEight += CpuMillis() - c0;
  }
  const Stats s1 = Summarise(one), s8 = Summarise(eight);
  std::snprintf(label, sizeof label, "cli read, 1 reader, n=%d", rounds);
  std::printf("%-34s %9.2f ms %9.2f ms %12s %12s %8s   CPU %.2f ms a round\n", label, s1.median, s1.p99, "", "",
              "", cpuOne / rounds);
  std::snprintf(label, sizeof label, "cli read, 8 readers at once, n=%d", rounds);
  std::printf("%-34s %9.2f ms %9.2f ms %12s %11.2fx %8s   CPU %.2f ms a round\n", label, s8.median, s8.p99, "",
              s8.median / s1.median, "<=1.2x", cpuEight / rounds);
  return 0;
}
