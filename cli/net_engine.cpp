#include "cli/net_engine.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "cli/interruption.h"
#include "cli/net_poller.h"
#include "cli/net_reader.h"
#include "cli/trace_log.h"
#include "serial/port_url.h"

namespace veltrane::cli {

namespace {

using Clock = NetReader::Clock;

// The loop looks at a stop request at least this often.
constexpr std::chrono::milliseconds kLongestWait{20};
// One receive per reader and turn: a server that keeps sending is read a
// chunk at a time, and every other reader (and this one's request) gets
// its turn in between.
constexpr std::size_t kReceiveChunk = 512;

struct Slot {
  std::size_t index = 0;
  std::unique_ptr<ReaderTrace> trace;
  std::unique_ptr<NetReader> reader;
  std::vector<NetAddress> addresses;
  std::size_t next_address = 0;
  NetPoller::Handle handle = NetPoller::kNoHandle;
  bool connecting = false;
  int last_error = 0;
};

class Engine {
 public:
  Engine(const std::vector<NetJob>& jobs, TraceLog* trace, const Interruption* interruption,
         const std::function<void(std::size_t, const ReaderReport&)>& finished)
      : jobs_(jobs),
        trace_(trace),
        interruption_(interruption),
        finished_(finished),
        socket_(CreateNetSocket()),
        errors_(socket_->Errors()),
        poller_(CreateNetPoller(errors_)) {}

  void Run() {
    std::size_t next = 0;
    std::vector<NetPoller::Watch> watches;
    while (next < jobs_.size() || !slots_.empty()) {
      while (slots_.size() < kMostInFlight && next < jobs_.size()) Start(next++);
      Reap();
      if (slots_.empty()) continue;

      watches.clear();
      Clock::time_point wake = Clock::now() + kLongestWait;
      for (const auto& s : slots_) {
        wake = std::min(wake, s->reader->Deadline());
        if (s->handle == NetPoller::kNoHandle) continue;
        NetPoller::Watch w;
        w.handle = s->handle;
        w.read = !s->connecting;
        w.write = s->connecting || !s->reader->outgoing().empty();
        watches.push_back(w);
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
      poller_->Wait(&watches, std::max(std::chrono::milliseconds(0), wait));

      std::size_t w = 0;
      const Clock::time_point now = Clock::now();
      for (const auto& s : slots_) {
        if (s->handle == NetPoller::kNoHandle) continue;
        const NetPoller::Watch& watch = watches[w++];
        if (s->connecting) {
          if (watch.writable || watch.failed) Connected(*s, now);
        } else if (watch.readable || watch.failed) {
          Receive(*s, now);
        }
      }
      for (const auto& s : slots_) {
        s->reader->Tick(now);
        Send(*s, now);
      }
      Reap();
    }
  }

 private:
  bool Interrupted() const { return interruption_ && interruption_->Requested(); }

  void Start(std::size_t index) {
    auto slot = std::make_unique<Slot>();
    slot->index = index;
    const NetJob& job = jobs_[index];
    if (trace_) slot->trace = std::make_unique<ReaderTrace>(*trace_, job.name);
    const std::optional<PortUrl> url = ParsePortUrl(job.url);
    slot->reader = std::make_unique<NetReader>(job.plan, url ? *url : PortUrl{}, errors_, slot->trace.get(),
                                               [this] { return Interrupted(); });
    const Clock::time_point now = Clock::now();
    slot->reader->Begin(now);
    if (slot->reader->phase() == NetReader::Phase::kConnect) {
      if (!url) {
        slot->reader->OpenFailed(errors_.badUrl);
      } else if (const int usable = socket_->Usable(); usable != 0) {
        slot->reader->OpenFailed(usable);
      } else if (const int error = LookUp(*url, slot->reader->openDeadline(), &slot->addresses); error != 0) {
        slot->reader->OpenFailed(error);
      } else {
        slot->last_error = errors_.noAddress;
        NextAddress(*slot);
      }
    }
    slots_.push_back(std::move(slot));
  }

  // Names are looked up once per run, whatever the port: a thousand
  // readers behind one device server's name (or address) cost one look-up.
  int LookUp(const PortUrl& url, Clock::time_point deadline, std::vector<NetAddress>* out) {
    auto known = looked_up_.find(url.host);
    if (known == looked_up_.end()) {
      std::vector<NetAddress> found;
      const int error = socket_->LookUp(url.host, url.port, deadline, &found);
      known = looked_up_.emplace(url.host, std::make_pair(error, std::move(found))).first;
    }
    *out = known->second.second;
    // The port lies at the same place in every socket address (after the
    // two bytes of the family, in network order), on both systems.
    for (NetAddress& a : *out) {
      if (a.address.size() < 4) continue;
      a.address[2] = static_cast<uint8_t>(url.port >> 8);
      a.address[3] = static_cast<uint8_t>(url.port & 0xFF);
    }
    return known->second.first;
  }

  // The addresses in the system's order, each until it fails, all within
  // the open's one limit.
  void NextAddress(Slot& s) {
    while (s.next_address < s.addresses.size()) {
      const int error = poller_->StartConnect(s.addresses[s.next_address++], &s.handle);
      if (error == 0) {
        s.connecting = true;
        return;
      }
      s.last_error = error;
    }
    s.reader->OpenFailed(s.last_error);
  }

  void Connected(Slot& s, Clock::time_point now) {
    const int error = poller_->ConnectResult(s.handle);
    if (error == 0) {
      s.connecting = false;
      s.reader->Connected(now);
      return;
    }
    poller_->Close(s.handle);
    s.handle = NetPoller::kNoHandle;
    s.connecting = false;
    s.last_error = error;
    NextAddress(s);
  }

  void Receive(Slot& s, Clock::time_point now) {
    uint8_t buffer[kReceiveChunk];
    std::size_t got = 0;
    const int error = poller_->Receive(s.handle, buffer, sizeof buffer, &got);
    if (error == 0) {
      s.reader->Received(buffer, got, now);
    } else if (error != errors_.wouldBlock) {
      s.reader->LineFailed(PortFailure{"ReadFile()", error}, now);
    }
  }

  void Send(Slot& s, Clock::time_point now) {
    std::vector<uint8_t>& out = s.reader->outgoing();
    if (s.handle == NetPoller::kNoHandle || s.connecting) return;
    std::size_t done = 0;
    while (done < out.size()) {
      std::size_t sent = 0;
      const int error = poller_->Send(s.handle, out.data() + done, out.size() - done, &sent);
      if (error == errors_.wouldBlock) break;
      if (error != 0) {
        out.clear();
        s.reader->LineFailed(PortFailure{"WriteFile()", error}, now);
        return;
      }
      done += sent;
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(done));
  }

  // Readers that have ended: their sockets close, their reports go out.
  void Reap() {
    for (auto it = slots_.begin(); it != slots_.end();) {
      Slot& s = **it;
      if (s.reader->phase() != NetReader::Phase::kDone) {
        ++it;
        continue;
      }
      if (s.handle != NetPoller::kNoHandle) poller_->Close(s.handle);
      if (finished_) finished_(s.index, s.reader->report());
      it = slots_.erase(it);
    }
  }

  const std::vector<NetJob>& jobs_;
  TraceLog* trace_;
  const Interruption* interruption_;
  const std::function<void(std::size_t, const ReaderReport&)>& finished_;
  std::unique_ptr<NetSocket> socket_;  // the platform's look-up, error codes and Winsock
  const NetErrorCodes& errors_;
  std::unique_ptr<NetPoller> poller_;
  std::deque<std::unique_ptr<Slot>> slots_;
  std::map<std::string, std::pair<int, std::vector<NetAddress>>> looked_up_;
};

}  // namespace

void RunNetReaders(const std::vector<NetJob>& jobs, TraceLog* trace, const Interruption* interruption,
                   const std::function<void(std::size_t, const ReaderReport&)>& finished) {
  if (jobs.empty()) return;
  Engine(jobs, trace, interruption, finished).Run();
}

}  // namespace veltrane::cli
