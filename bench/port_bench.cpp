// Device-link benchmarks without the GUI: the real serial port and the
// window's own device transaction (ring, reply waiter, report) against the
// simulated reader on a pseudo-terminal.
//   latency     request queued -> final text in the log sink, read and write
//   throughput  bytes/s from the port's event thread into the ring through
//               the synchronous hand-over to the user-interface thread
//   idle        wake-ups and CPU time of an open, silent port over 10 s
// Prints one table; figures only, no pass/fail.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/stats.h"
#include "common/log_sink.h"
#include "device/device_transaction.h"
#include "serial/serial_port.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/ui_thread.h"
#include "tests/support/ui_thread_log.h"
#include "tools/reader-sim/reader_simulator.h"

namespace veltrane::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
// A queue of calls run by one thread that sleeps without a time limit while
// the queue is empty, like a GUI's idle event loop (so it adds no wake-ups
// of its own).
using UiLoop = test::FakeUiThread;

constexpr double kByteMicros = 1e6 * 10 / 38400;  // 260.4 µs on a 38400 8N1 line
constexpr int kPortNumber = 1;

class StderrBoxes : public MessageBoxes {
 public:
  void Show(const std::string& text, const std::string& caption, BoxIcon) override {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  }
};

// The dialog's part in a transaction, on the loop's thread.
class Owner : public PortOwner {
 public:
  Owner(UiLoop& loop, ReceiveRing& ring) : ring(ring), call_(loop.Poster()) {}
  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    if (message == WM_PORT_RXCHAR) {
      ring.Push(static_cast<uint8_t>(wParam));
      ++received;
    }
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes* PortMessageBoxes() override { return &boxes_; }

  ReceiveRing& ring;
  uint64_t received = 0;
  UiCall call_;

 private:
  StderrBoxes boxes_;
};

// Where the log box's texts land, on the loop's thread.
class TextTaker : public LogSink {
 public:
  explicit TextTaker(std::function<void(const std::string&)> on_text)
      : on_text_(std::move(on_text)) {}
  void SetText(const std::string& text) override { on_text_(text); }

 private:
  std::function<void(const std::string&)> on_text_;
};

// Latency of `count` transactions of one kind, in microseconds.
std::vector<double> Transactions(bool write, int count) {
  ReaderSimulator sim;
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    std::exit(1);
  }
  UiLoop loop;
  // The port goes first at the end, so its thread never delivers into a
  // ring or an owner that is gone.
  CSerialPort* queue_to = nullptr;
  DeviceTransaction transaction(
      [&](const uint8_t* frame, std::size_t length) { queue_to->QueueWrite(frame, length); });
  Owner owner(loop, transaction.ring());
  CSerialPort port([&](int n) { return n == kPortNumber ? sim.SlavePath() : std::string(); });
  queue_to = &port;
  std::vector<double> samples;
  Clock::time_point t0;
  std::function<void()> next;

  // Each waiter's first text is its "sent" notice; the second is the
  // answer's report, which ends the round's latency.
  int texts_this_round = 0;
  TextTaker box([&](const std::string&) {
    if (++texts_this_round == 1) return;
    samples.push_back(Micros(Clock::now() - t0).count());
    if (static_cast<int>(samples.size()) == count)
      loop.Quit();
    else
      loop.Poster()(next);
  });
  // The log box: text changes are carried out on the loop's thread.
  test::UiThreadLog sink(owner.PortCall(), transaction.token(), box);

  DeviceSettings record = FactorySettings();
  record.SetRadioAddr(kRadioAddress);
  transaction.SetLog(&sink);
  next = [&] {
    // The last waiter sleeps one more poll after its report; ending it is
    // not part of the next request's latency.
    transaction.Stop();
    texts_this_round = 0;
    t0 = Clock::now();
    // What the send and read buttons do after their pause.
    if (write)
      transaction.StartWrite(record);
    else
      transaction.StartRead();
  };

  loop.Poster()([&] {
    if (!port.OpenPort(&owner, kPortNumber)) {
      std::fprintf(stderr, "open failed: %s\n", std::strerror(port.LastOpenError().system));
      std::exit(1);
    }
    port.StartEventThread();
    next();
  });
  loop.Run();
  transaction.Stop();
  port.RequestShutdown();
  return samples;
}

// Bytes per second through the whole receive path.
double Throughput(std::size_t total) {
  test::PseudoTerminal pty;
  UiLoop loop;
  ReceiveRing ring;
  Owner owner(loop, ring);
  CSerialPort port([&](int n) { return n == kPortNumber ? pty.path() : std::string(); });
  Clock::time_point start, end;
  std::atomic<bool> done{false};

  loop.Poster()([&] {
    port.OpenPort(&owner, kPortNumber);
    port.StartEventThread();
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint8_t> chunk(4096, 0x55);
    std::size_t sent = 0;
    start = Clock::now();
    while (sent < total) {
      const std::size_t n = std::min(chunk.size(), total - sent);
      chunk.resize(n);
      if (pty.Send(chunk)) sent += n;
    }
  });
  // The consumer: keeps the ring from filling, as a waiter would.
  std::thread watcher([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      loop.Poster()([&] {
        owner.ring.Discard();
        if (owner.received >= total && !done) {
          end = Clock::now();
          done = true;
          loop.Quit();
        }
      });
    }
  });
  loop.Run();
  writer.join();
  watcher.join();
  port.RequestShutdown();
  while (port.ThreadAlive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return double(total) / std::chrono::duration<double>(end - start).count();
}

struct ThreadCounters {
  long long voluntary = 0, involuntary = 0;
};

ThreadCounters ReadCounters() {
  ThreadCounters c;
  DIR* d = ::opendir("/proc/self/task");
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/status");
    std::string key;
    long long value;
    while (in >> key) {
      if (key == "voluntary_ctxt_switches:" && in >> value) c.voluntary += value;
      else if (key == "nonvoluntary_ctxt_switches:" && in >> value) c.involuntary += value;
    }
  }
  if (d) ::closedir(d);
  return c;
}

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Idle {
  long long wakeups;
  long long switches;
  double cpu_ms;
};

Idle IdlePort(int seconds) {
  test::PseudoTerminal pty;
  UiLoop loop;
  ReceiveRing ring;
  Owner owner(loop, ring);
  CSerialPort port([&](int n) { return n == kPortNumber ? pty.path() : std::string(); });
  Idle r{};
  std::thread ui([&] { loop.Run(); });
  loop.Poster()([&] {
    port.OpenPort(&owner, kPortNumber);
    port.StartEventThread();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t w0 = port.WakeUps();
  const ThreadCounters c0 = ReadCounters();
  const double cpu0 = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu1 = CpuSeconds();
  const ThreadCounters c1 = ReadCounters();
  r.wakeups = static_cast<long long>(port.WakeUps() - w0);
  // This thread's own sleep and reads count one or two; they are part of the figure.
  r.switches = c1.voluntary - c0.voluntary;
  r.cpu_ms = (cpu1 - cpu0) * 1000;
  loop.Quit();
  ui.join();
  port.RequestShutdown();
  while (port.ThreadAlive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return r;
}

}  // namespace
}  // namespace veltrane::bench

int main(int argc, char** argv) {
  using namespace veltrane::bench;
  int count = 200;
  int idle_seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--transactions") == 0) count = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idle_seconds = std::atoi(argv[i + 1]);
  }
  const double poll_us = 5000;
  std::printf("%-34s %12s %12s %12s %12s %8s\n", "benchmark", "median", "p99", "floor", "overhead",
              "goal");
  for (bool write : {false, true}) {
    const int request = write ? 25 : 9, reply = write ? 10 : 26;
    const double wire = (request + reply) * kByteMicros;
    // Polls fall every 5 ms from the start of the waiter: the one after the
    // reply is complete sees the whole frame, the next one dispatches it.
    const double floor = (std::ceil(wire / poll_us) + 1) * poll_us;
    const Stats s = Summarise(Transactions(write, count));
    char label[64];
    std::snprintf(label, sizeof label, "%s transaction (%d+%d B), n=%d", write ? "write" : "read",
                  request, reply, count);
    std::printf("%-34s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %8s\n", label, s.median / 1000,
                s.p99 / 1000, floor / 1000, (s.median - floor) / 1000, "<2 ms");
    std::printf("%-34s %12s %12s %9.2f ms\n", "  (wire time of request+reply)", "", "", wire / 1000);
  }
  const double bps = Throughput(200000);
  std::printf("%-34s %9.0f B/s %12s %8.0f B/s %9.0fx %8s\n", "receive path throughput", bps, "",
              3840.0, bps / 3840.0, ">=100x");
  const Idle idle = IdlePort(idle_seconds);
  std::printf("%-34s %6lld wake-ups, %lld voluntary switches, %.1f ms CPU in %d s (goal: no periodic wake-ups)\n",
              "idle open port", idle.wakeups, idle.switches, idle.cpu_ms, idle_seconds);
  return 0;
}
