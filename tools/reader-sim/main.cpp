// veltrane-reader-sim: a simulated reader on a pseudo-terminal, registered
// as a COM port alias so the tool lists it like a real one.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/hex_text.h"
#include "serial/port_list.h"
#include "tools/reader-sim/port_alias.h"
#include "tools/reader-sim/reader_simulator.h"
#include "tools/reader-sim/sim_command_line.h"
#include "tools/reader-sim/tcp_fleet.h"
#include "tools/reader-sim/tcp_front.h"
#include "tools/reader-sim/tls_server.h"

namespace {

// The main thread wakes this often between signal waits to see whether serving has ended, so a
// hang-up is noticed within about 100 ms.
constexpr std::chrono::milliseconds kWatchInterval{100};

// Request callbacks on the serving thread and the main thread both print, so whole lines are
// written under the mutex and flushed at once for a test reading the pipe.
void PrintLine(std::mutex& mutex, const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex);
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// Takes one of three paths: a TCP fleet when tcpPorts is given, one simulator behind a TCP front
// when tcpPort is set, or else a COM alias. It returns 1 on any setup failure and 0 after a stop
// signal or the end of serving.
int Run(const veltrane::SimCommandLine& commandLine) {
  using namespace veltrane;

  // The stop signals are taken by sigtimedwait below; blocked before the
  // simulator's thread exists, so that thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A test that stops reading our output must not kill us before cleanup.
  signal(SIGPIPE, SIG_IGN);

  std::mutex outputMutex;
  // One certificate for every connection, loaded before anything listens.
  std::shared_ptr<const TlsServerContext> tls;
  if (!commandLine.tlsCert.empty()) {
    std::string error;
    tls = TlsServerContext::Load(commandLine.tlsCert, commandLine.tlsKey, &error);
    if (!tls) {
      fprintf(stderr, "veltrane-reader-sim: %s\n", error.c_str());
      return 1;
    }
  }
  if (!commandLine.tcpPorts.empty()) {
    // Many readers, one thread, no pseudo-terminals.
    std::vector<std::string> urls;
    TcpFleetOptions fleetOptions;
    fleetOptions.ports = commandLine.tcpPorts;
    fleetOptions.rfc2217 = commandLine.rfc2217;
    fleetOptions.tls = tls;
    fleetOptions.settings = commandLine.settings;
    fleetOptions.fault = commandLine.fault;
    if (commandLine.printReceived) {
      // Each request after its reader's URL.
      fleetOptions.onRequest = [&outputMutex, &urls](std::size_t reader, const std::vector<uint8_t>& frame) {
        PrintLine(outputMutex, urls[reader] + " " + FormatHex(frame.data(), frame.size()));
      };
    }
    TcpFleet fleet(fleetOptions);
    std::string error;
    if (!fleet.Listen(&error)) {
      fprintf(stderr, "veltrane-reader-sim: %s\n", error.c_str());
      return 1;
    }
    urls = fleet.Urls();
    std::string lines;
    for (const std::string& url : urls) lines += url + "\n";
    // Drops the last newline, since PrintLine adds its own.
    lines.pop_back();
    PrintLine(outputMutex, lines);
    if (!fleet.Start(&error)) {
      fprintf(stderr, "veltrane-reader-sim: %s\n", error.c_str());
      return 1;
    }
    // sigwaitinfo returns -1 when some other signal interrupts it, so the loop waits again. The
    // fleet does not check whether its readers have ended and runs until a stop signal.
    while (sigwaitinfo(&stopSignals, nullptr) < 0) {
    }
    fleet.Stop();
    return 0;
  }

  ReaderSimulatorOptions options;
  options.settings = commandLine.settings;
  options.fault = commandLine.fault;
  options.piece = commandLine.piece;
  if (commandLine.printReceived) {
    options.onRequest = [&outputMutex](const std::vector<uint8_t>& frame) {
      PrintLine(outputMutex, FormatHex(frame.data(), frame.size()));
    };
  }
  ReaderSimulator simulator(options);
  std::string error;
  if (!simulator.Open(&error)) {
    fprintf(stderr, "veltrane-reader-sim: %s\n", error.c_str());
    return 1;
  }

  if (commandLine.tcpPort) {
    TcpFront front;
    // SlavePath is known only after Open, so the front is started after the simulator's
    // pseudo-terminal exists.
    if (!front.Listen(*commandLine.tcpPort, commandLine.rfc2217, tls, &error) ||
        !front.Start(simulator.SlavePath(), &error)) {
      fprintf(stderr, "veltrane-reader-sim: %s\n", error.c_str());
      return 1;
    }
    PrintLine(outputMutex, front.Url() + " " + simulator.SlavePath());
    simulator.Serve();
    // tv_nsec must stay below one second, which holds while kWatchInterval is under 1000 ms. 100
    // ms gives {0, 100000000}.
    const timespec watch{0, std::chrono::nanoseconds(kWatchInterval).count()};
    // A timeout makes sigtimedwait return -1, and the zero-length WaitFinished then checks without
    // blocking.
    while (sigtimedwait(&stopSignals, nullptr, &watch) < 0) {
      if (simulator.WaitFinished(std::chrono::milliseconds(0))) break;  // hung up: the server goes too
    }
    front.Stop();
    simulator.Stop();
    return 0;
  }

  PortMapSources sources;
  sources.aliasDir = commandLine.aliasDir;
  // A device already listed under an explicitly asked number is only reported on stderr, and the
  // claim goes ahead.
  if (commandLine.port != 0) {
    const std::string shadowed = DevicePathForPort(commandLine.port, sources);
    if (!shadowed.empty()) {
      fprintf(stderr, "veltrane-reader-sim: COM%d was %s; the simulator takes its number\n",
              commandLine.port, shadowed.c_str());
    }
  }
  auto alias = PortAlias::Claim(sources, commandLine.port, simulator.SlavePath(), &error);
  if (!alias) {
    fprintf(stderr, "veltrane-reader-sim: %s\n", error.c_str());
    return 1;
  }
  // With port 0 the printed number is the first free one that was claimed, not the one asked for.
  PrintLine(outputMutex, "COM" + std::to_string(alias->number()) + " " + simulator.SlavePath());
  simulator.Serve();

  const timespec watch{0, std::chrono::nanoseconds(kWatchInterval).count()};
  while (sigtimedwait(&stopSignals, nullptr, &watch) < 0) {
    if (simulator.WaitFinished(std::chrono::milliseconds(0))) break;
  }
  simulator.Stop();
  // Faulty replies go out one byte at a time with the count checked before each, so with hangup:5
  // this reports 5.
  if (simulator.HungUp()) {
    fprintf(stderr, "veltrane-reader-sim: hung up after %zu bytes\n", simulator.BytesSent());
  }
  return 0;  // the alias goes with `alias`
}

}  // namespace

// Exits with 2 after a command-line error, printing the usage on stderr, with 0 after --help, and
// otherwise with what Run returns.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  veltrane::SimCommandLine commandLine;
  std::string error;
  if (!veltrane::ParseSimCommandLine(args, &commandLine, &error)) {
    fprintf(stderr, "veltrane-reader-sim: %s\n%s", error.c_str(), veltrane::kSimUsage);
    return 2;
  }
  if (commandLine.help) {
    fputs(veltrane::kSimUsage, stdout);
    return 0;
  }
  return Run(commandLine);
}
