// The command-line tool's engine for network readers: every network reader
// of a run driven by one event loop on the calling thread, no thread per
// reader. At most kMostInFlight readers are open at once; the rest wait in
// order and start as others end. Each reader's protocol (NetReader: the
// RFC 2217 client, the reply waiter, the reader's steps) does no I/O; the
// loop looks hosts up, connects, sends and receives for all of them and
// waits for all of them in one poll (NetPoller).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/reader_steps.h"
#include "serial/net_link.h"
#include "serial/tls_stage.h"

namespace veltrane::cli {

class Interruption;
class TraceLog;

struct NetJob {
  std::string url;   // the device server's URL
  std::string name;  // for --trace: the name the reader was given
  // The caller's plan, which outlives the run (a plan holds a record and an
  // edit per field: a copy for each of 10,000 readers would be megabytes);
  // null: the default plan, a read.
  const ReaderPlan* plan = nullptr;
  // What a +tls URL's server is checked against; null: the system's trust
  // store alone. Jobs that share one trust share the library's context,
  // made once, when the first of them starts.
  std::shared_ptr<const TlsTrust> trust;
};

// How many network readers are open at once. Enough for 256 readers to
// take about the time of one; few enough that the tool stays far below the
// descriptor limit of an ordinary user (1024).
constexpr std::size_t kMostInFlight = 256;
// How many sockets the engine holds at most before a reader that already
// has a connect under way may start another beside it. Each reader's first
// connect always starts, so at most kMostSockets + kMostInFlight are open:
// names with many silent addresses cannot run the tool out of descriptors.
constexpr std::size_t kMostSockets = 512;

// Runs every job and calls `finished` on the calling thread as each ends,
// with its index in `jobs`. With `interruption`, a stop request ends every
// reader at its current step.
void RunNetReaders(const std::vector<NetJob>& jobs, TraceLog* trace, const Interruption* interruption,
                   const std::function<void(std::size_t index, const ReaderReport& report)>& finished);

class NetPoller;

// What the engine runs on: the platform's sockets, look-up and clock, or
// played ones (tests run the loop on a played network in virtual time).
struct NetEngineParts {
  const NetErrorCodes* errors = nullptr;
  // 0 when sockets can be made at all, else the error.
  std::function<int()> usable;
  // As NetSocket::LookUp.
  std::function<int(const std::string& host, uint16_t port, NetClock::time_point deadline,
                    std::vector<NetAddress>* out)>
      lookUp;
  NetPoller* poller = nullptr;
  std::function<NetClock::time_point()> now;
};

void RunNetReaders(const std::vector<NetJob>& jobs, TraceLog* trace, const Interruption* interruption,
                   const std::function<void(std::size_t index, const ReaderReport& report)>& finished,
                   const NetEngineParts& parts);

}  // namespace veltrane::cli
