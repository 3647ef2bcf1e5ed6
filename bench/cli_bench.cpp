// The command-line tool's device path, timed: what veltrane-cli does for
// one reader (its transaction, without the window's 100 ms pause), and for
// eight readers handled at once, against simulated readers that pace their
// bytes at 38400 baud.
//   transaction  ReaderLink::Read, request queued -> result in hand; no
//                100 ms pause, and the waiter woken as bytes arrive; the
//                processor time is the tool's side alone (the simulator
//                runs in a process of its own)
//   readers      RunReaders: open, read, close; one reader, then eight and
//                32 at once (each a veltrane-reader-sim process)
//   network      the same over TCP (raw): 1, 8 and 64 simulated readers
//                (veltrane-reader-sim --tcp processes) read at once; then
//                an apply --check of all 64 through a site file. Processor
//                time is this program's alone, per read.
// Prints figures only, no pass/fail.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/stats.h"
#include "cli/apply_command.h"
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

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "simulated reader: %s failed\n", what);
  std::exit(1);
}

// The simulator built beside this program.
std::string SimulatorPath() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  return dir + "veltrane-reader-sim";
}

// Starts veltrane-reader-sim with `args`; its pid and the first line it prints.
std::pair<pid_t, std::string> StartSimulator(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) Die("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const std::string sim = SimulatorPath();
    std::vector<char*> argv{const_cast<char*>(sim.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(sim.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  return {pid, line};
}

// Simulated readers on pseudo-terminals, numbered from 1: each a
// veltrane-reader-sim process with its transient alias in a scratch
// directory, so that the processor time measured here is the tool's alone.
class Readers {
 public:
  explicit Readers(int count) {
    char dir[] = "/tmp/veltrane-cli-bench-XXXXXX";
    if (!::mkdtemp(dir)) Die("mkdtemp");
    alias_dir_ = dir;
    for (int i = 0; i < count; ++i) {
      const auto [pid, line] = StartSimulator({"--alias-dir", alias_dir_});
      pids_.push_back(pid);
      const auto blank = line.find(' ');
      if (line.rfind("COM", 0) != 0 || blank == std::string::npos) Die("veltrane-reader-sim");
      devices_.push_back(line.substr(blank + 1));
    }
  }
  ~Readers() {
    for (const pid_t pid : pids_) ::kill(pid, SIGTERM);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    ::rmdir(alias_dir_.c_str());
  }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  PortResolver Resolver() const {
    return [this](int n) {
      return n >= 1 && n <= static_cast<int>(devices_.size()) ? devices_[n - 1] : std::string();
    };
  }
  std::vector<cli::ReaderTarget> Targets() const {
    std::vector<cli::ReaderTarget> targets;
    for (std::size_t i = 0; i < devices_.size(); ++i)
      targets.push_back({static_cast<int>(i + 1), "COM" + std::to_string(i + 1), {}});
    return targets;
  }

 private:
  std::string alias_dir_;
  std::vector<pid_t> pids_;
  std::vector<std::string> devices_;
};

// Simulated readers, each served raw on a TCP port of 127.0.0.1, as behind
// a serial device server: veltrane-reader-sim --tcp 0 processes beside this
// program, so that the processor time measured here is the tool's alone.
class NetReaders {
 public:
  explicit NetReaders(int count) {
    for (int i = 0; i < count; ++i) {
      const auto [pid, line] = StartSimulator({"--tcp", "0"});
      pids_.push_back(pid);
      const auto blank = line.find(' ');
      if (line.rfind("tcp://", 0) != 0 || blank == std::string::npos) Die("veltrane-reader-sim --tcp 0");
      urls_.push_back(line.substr(0, blank));
    }
  }
  ~NetReaders() {
    for (const pid_t pid : pids_) ::kill(pid, SIGTERM);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  NetReaders(const NetReaders&) = delete;
  NetReaders& operator=(const NetReaders&) = delete;

  std::vector<cli::ReaderTarget> Targets() const {
    std::vector<cli::ReaderTarget> targets;
    for (const std::string& url : urls_) targets.push_back({0, url, url});
    return targets;
  }

 private:
  std::vector<pid_t> pids_;
  std::vector<std::string> urls_;
};

std::vector<double> Transactions(int count, double* cpuPerTransaction) {
  Readers readers(1);
  cli::ReaderLink link(nullptr, readers.Resolver());
  std::string error;
  if (!link.Open(1, &error)) {
    std::fprintf(stderr, "open: %s\n", error.c_str());
    std::exit(1);
  }
  std::vector<double> samples;
  const double c0 = CpuMillis();
  for (int i = 0; i < count; ++i) {
    const Clock::time_point t0 = Clock::now();
    const TransactionResult r = link.Read();
    samples.push_back(Millis(Clock::now() - t0).count());
    if (r.kind != Reply::Kind::kSettings) {
      std::fprintf(stderr, "transaction %d: no settings reply\n", i);
      std::exit(1);
    }
  }
  *cpuPerTransaction = (CpuMillis() - c0) / count;
  return samples;
}

// Wall time of handling the readers at once, one round.
double Batch(const std::vector<cli::ReaderTarget>& targets, const PortResolver& resolver = {}) {
  cli::ReaderJob job;
  job.command = cli::Command::kRead;
  job.resolver = resolver;
  const Clock::time_point t0 = Clock::now();
  const auto outcomes = cli::RunReaders(job, targets, {});
  const double ms = Millis(Clock::now() - t0).count();
  for (const auto& o : outcomes) {
    if (o.status != cli::kExitOk) {
      std::fprintf(stderr, "%s: %s\n", o.target.name.c_str(), o.message.c_str());
      std::exit(1);
    }
  }
  return ms;
}

double Batch(const Readers& readers) { return Batch(readers.Targets(), readers.Resolver()); }

// apply --check of every reader through a site file that asks for what a
// factory reader holds, so nothing needs to change.
double CheckSite(const NetReaders& readers, const std::string& file) {
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs("{\"readers\": [", f);
    const auto targets = readers.Targets();
    for (std::size_t i = 0; i < targets.size(); ++i)
      std::fprintf(f, "%s{\"port\": \"%s\", \"settings\": {\"delay\": 5}}", i ? "," : "", targets[i].url.c_str());
    std::fputs("]}\n", f);
    std::fclose(f);
  }
  cli::CommandLine cl;
  cl.command = cli::Command::kApply;
  cl.siteFile = file;
  cl.check = true;
  cli::Streams io;
  std::unique_ptr<FILE, int (*)(FILE*)> sink(std::fopen("/dev/null", "w"), &std::fclose);
  io.out = io.err = sink.get();
  const Clock::time_point t0 = Clock::now();
  const cli::ExitStatus status = cli::RunApplyCommand(cl, io);
  const double ms = Millis(Clock::now() - t0).count();
  if (status != cli::kExitOk) {
    std::fprintf(stderr, "apply --check: status %d\n", static_cast<int>(status));
    std::exit(1);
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
  double cpuTransaction = 0;
  const Stats t = Summarise(Transactions(count, &cpuTransaction));
  char label[64];
  std::snprintf(label, sizeof label, "cli read transaction, n=%d", count);
  std::printf("%-34s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %8s   CPU %.3f ms a read (tool side)\n", label,
              t.median, t.p99, floor, t.median - floor, "<1 ms", cpuTransaction);
  std::printf("%-34s %12s %12s %9.2f ms\n", "  (wire time of the 26 B reply)", "", "", floor);

  // One reader, eight and 32 take turns, so that all see the same load.
  // The simulators run in processes of their own: the processor time is
  // the tool's (opening, reading and closing each port included).
  const int rounds = std::max(10, count / 4);
  const int readerCounts[] = {1, 8, 32};
  std::vector<std::unique_ptr<Readers>> ptySets;
  for (const int n : readerCounts) ptySets.push_back(std::make_unique<Readers>(n));
  std::vector<std::vector<double>> ptyTimes(ptySets.size());
  std::vector<double> ptyCpu(ptySets.size(), 0);
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t s = 0; s < ptySets.size(); ++s) {
      const double c0 = CpuMillis();
      ptyTimes[s].push_back(Batch(*ptySets[s]));
      ptyCpu[s] += CpuMillis() - c0;
    }
  }
  const double onePty = Summarise(ptyTimes[0]).median;
  const char* goals[] = {"", "<=1.2x", "<=2x"};
  for (std::size_t s = 0; s < ptySets.size(); ++s) {
    const Stats st = Summarise(ptyTimes[s]);
    std::snprintf(label, sizeof label, "cli read, %d reader%s at once, n=%d", readerCounts[s],
                  readerCounts[s] > 1 ? "s" : "", rounds);
    std::printf("%-34s %9.2f ms %9.2f ms %12s %11.2fx %8s   CPU %.2f ms a read (tool side)\n", label, st.median,
                st.p99, "", st.median / onePty, goals[s], ptyCpu[s] / rounds / readerCounts[s]);
  }

  // Readers on the network: how the time of a round grows from 1 to 8 to
  // 64 readers at once, and the processor time each read costs.
  const int netRounds = std::max(5, count / 20);
  const int sizes[] = {1, 8, 64};
  std::vector<std::unique_ptr<NetReaders>> sets;
  for (const int n : sizes) sets.push_back(std::make_unique<NetReaders>(n));
  std::vector<std::vector<double>> times(sets.size());
  std::vector<double> cpu(sets.size(), 0);
  for (int i = 0; i < netRounds; ++i) {
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const double c0 = CpuMillis();
      times[s].push_back(Batch(sets[s]->Targets()));
      cpu[s] += CpuMillis() - c0;
    }
  }
  const double oneNet = Summarise(times[0]).median;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const Stats st = Summarise(times[s]);
    std::snprintf(label, sizeof label, "net read, %d reader%s at once, n=%d", sizes[s], sizes[s] > 1 ? "s" : "",
                  netRounds);
    std::printf("%-34s %9.2f ms %9.2f ms %12s %11.2fx %8s   CPU %.2f ms a read\n", label, st.median, st.p99, "",
                st.median / oneNet, s == 0 ? "" : "<=2x", cpu[s] / netRounds / sizes[s]);
  }
  const std::string site = "/tmp/veltrane-cli-bench-site-" + std::to_string(::getpid()) + ".json";
  std::vector<double> checks;
  double cpuCheck = 0;
  for (int i = 0; i < netRounds; ++i) {
    const double c0 = CpuMillis();
    checks.push_back(CheckSite(*sets.back(), site));
    cpuCheck += CpuMillis() - c0;
  }
  std::remove(site.c_str());
  const Stats sc = Summarise(checks);
  std::snprintf(label, sizeof label, "net apply --check, 64 readers, n=%d", netRounds);
  std::printf("%-34s %9.2f ms %9.2f ms %12s %11.2fx %8s   CPU %.2f ms a reader\n", label, sc.median, sc.p99, "",
              sc.median / oneNet, "<=2x", cpuCheck / netRounds / 64);
  return 0;
}
