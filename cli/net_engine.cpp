#include "cli/net_engine.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "cli/interruption.h"
#include "cli/net_poller.h"
#include "cli/net_reader.h"
#include "cli/trace_log.h"
#include "serial/net_addresses.h"
#include "serial/port_cause.h"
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
  // The open races the addresses (RFC 8305): in the order they are tried,
  // the next one to start, the connects under way, and when the next one
  // starts if none of them has connected by then.
  std::vector<NetAddress> addresses;
  std::size_t next_address = 0;
  std::vector<NetPoller::Handle> attempts;
  Clock::time_point next_start{};
  int last_error = 0;
  // The connection: the attempt that connected first.
  NetPoller::Handle handle = NetPoller::kNoHandle;
};

class Engine {
 public:
  Engine(const std::vector<NetJob>& jobs, TraceLog* trace, const Interruption* interruption,
         const std::function<void(std::size_t, const ReaderReport&)>& finished, const NetEngineParts& parts)
      : jobs_(jobs),
        trace_(trace),
        interruption_(interruption),
        finished_(finished),
        parts_(parts),
        errors_(*parts.errors),
        poller_(parts.poller) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Sockets of readers that had not ended (the loop was left by an
  // exception) are closed all the same.
  ~Engine() {
    for (const auto& s : slots_) CloseSockets(*s);
  }

  void Run() {
    std::size_t next = 0;
    std::vector<NetPoller::Watch> watches;
    while (next < jobs_.size() || !slots_.empty()) {
      while (slots_.size() < kMostInFlight && next < jobs_.size()) Start(next++);
      Reap();
      if (slots_.empty()) continue;

      watches.clear();
      const Clock::time_point turn = Now();
      Clock::time_point wake = turn + kLongestWait;
      for (const auto& s : slots_) {
        wake = std::min(wake, s->reader->Deadline());
        if (s->handle == NetPoller::kNoHandle) {
          // A connect ends when its socket becomes writable (or fails); the
          // next address is due at its stagger moment.
          for (const NetPoller::Handle attempt : s->attempts) {
            NetPoller::Watch w;
            w.handle = attempt;
            w.write = true;
            watches.push_back(w);
          }
          if (!s->attempts.empty() && s->next_address < s->addresses.size() && sockets_ < kMostSockets)
            wake = std::min(wake, s->next_start);
          continue;
        }
        NetPoller::Watch w;
        w.handle = s->handle;
        // A reader whose session is full (answers to the server waiting for
        // room) is not read until they have gone; one whose answer cannot
        // be complete yet is read when it can be (a failed connection is
        // still seen at once).
        const Clock::time_point readable = s->reader->ReadNotBefore();
        w.read = s->reader->Room() > 0 && readable <= turn;
        if (readable > turn) wake = std::min(wake, readable);
        w.write = !s->reader->outgoing().empty();
        watches.push_back(w);
      }
      const auto wait = std::chrono::ceil<std::chrono::microseconds>(wake - Now());
      poller_->Wait(&watches, std::max(std::chrono::microseconds(0), wait));

      std::size_t w = 0;
      const Clock::time_point now = Now();
      for (const auto& s : slots_) {
        if (s->handle == NetPoller::kNoHandle) {
          const std::size_t racing = s->attempts.size();
          Race(*s, watches.data() + w, racing, now);
          w += racing;
          continue;
        }
        const NetPoller::Watch& watch = watches[w++];
        if (watch.readable || watch.failed) Receive(*s, watch.failed, now);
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
  Clock::time_point Now() const { return parts_.now ? parts_.now() : Clock::now(); }

  void Start(std::size_t index) {
    auto slot = std::make_unique<Slot>();
    slot->index = index;
    const NetJob& job = jobs_[index];
    if (trace_) slot->trace = std::make_unique<ReaderTrace>(*trace_, job.name);
    const std::optional<PortUrl> url = ParsePortUrl(job.url);
    std::string tlsError;
    std::shared_ptr<const TlsContext> tls;
    if (url && url->tls) tls = TlsContextOf(job.trust, &tlsError);
    slot->reader = std::make_unique<NetReader>(job.plan ? *job.plan : ReaderPlan{}, url ? *url : PortUrl{}, errors_,
                                               slot->trace.get(),
                                               [this] { return Interrupted(); }, tls);
    const Clock::time_point now = Now();
    slot->reader->Begin(now);
    if (slot->reader->phase() == NetReader::Phase::kConnect) {
      if (!url) {
        slot->reader->OpenFailed({PortCause::kBadAddress, 0});
      } else if (url->tls && !tls) {
        // The trust could not be made (the system's store unreadable): the
        // handshake cannot be had.
        if (slot->trace) slot->trace->OnLineFailure("TLS: " + tlsError);
        slot->reader->OpenFailed({PortCause::kTlsTrustUnusable, 0});
      } else if (const int usable = parts_.usable ? parts_.usable() : 0; usable != 0) {
        slot->reader->OpenFailed(OpenError(usable));
      } else if (const int error = LookUp(*url, slot->reader->openDeadline(), &slot->addresses); error != 0) {
        slot->reader->OpenFailed(OpenError(error));
      } else {
        slot->last_error = errors_.noAddress;
        StartDue(*slot, Now());
      }
    }
    slots_.push_back(std::move(slot));
  }

  // One context per trust, made when the first reader that needs it starts:
  // the system's store is read once per run, not once per reader.
  std::shared_ptr<const TlsContext> TlsContextOf(const std::shared_ptr<const TlsTrust>& trust,
                                                 std::string* error) {
    auto known = tls_contexts_.find(trust.get());
    if (known == tls_contexts_.end()) {
      std::string why;
      std::shared_ptr<const TlsContext> context = TlsContext::Create(trust ? *trust : TlsTrust{}, &why);
      known = tls_contexts_.emplace(trust.get(), std::make_pair(std::move(context), why)).first;
    }
    *error = known->second.second;
    return known->second.first;
  }

  // Names are looked up once per run, whatever the port: a thousand
  // readers behind one device server's name (or address) cost one look-up.
  // The addresses are kept in the order they are raced in.
  int LookUp(const PortUrl& url, Clock::time_point deadline, std::vector<NetAddress>* out) {
    auto known = looked_up_.find(url.host);
    if (known == looked_up_.end()) {
      std::vector<NetAddress> found;
      const int error = parts_.lookUp(url.host, url.port, deadline, &found);
      known = looked_up_.emplace(url.host, std::make_pair(error, Interleaved(std::move(found)))).first;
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

  // The addresses raced in the manner of RFC 8305, as the window's port
  // races them (NetLink::Connect): the next one starts when those under way
  // have not connected within kConnectStagger, or at once when one fails;
  // the first to connect wins and the others are closed. All of it within
  // the open's one limit: at its deadline the reader's Tick ends the open
  // (timed out) and Reap closes what is still under way. Once every address
  // has failed, the open fails with the last error.
  void StartDue(Slot& s, Clock::time_point now) {
    if (s.reader->phase() != NetReader::Phase::kConnect || s.handle != NetPoller::kNoHandle) return;
    if (now >= s.reader->openDeadline()) return;
    while (s.next_address < s.addresses.size() && (s.attempts.empty() || now >= s.next_start)) {
      // Beside one under way, another waits for room among the sockets.
      if (!s.attempts.empty() && sockets_ >= kMostSockets) break;
      NetPoller::Handle attempt = NetPoller::kNoHandle;
      if (const int error = poller_->StartConnect(s.addresses[s.next_address++], &attempt); error != 0) {
        s.last_error = error;
        continue;
      }
      ++sockets_;
      s.attempts.push_back(attempt);
      s.next_start = now + kConnectStagger;
    }
    if (s.attempts.empty()) s.reader->OpenFailed(OpenError(s.last_error));
  }

  // The connects under way whose sockets the wait found ready (`watches`,
  // one for each of them, in their order), then the addresses now due.
  void Race(Slot& s, const NetPoller::Watch* watches, std::size_t count, Clock::time_point now) {
    for (std::size_t i = 0; i < count; ++i) {
      const NetPoller::Watch& watch = watches[i];
      if (!watch.writable && !watch.failed) continue;
      const int error = poller_->ConnectResult(watch.handle);
      if (error == 0) {
        Won(s, watch.handle, now);
        return;
      }
      Close(watch.handle);
      s.attempts.erase(std::find(s.attempts.begin(), s.attempts.end(), watch.handle));
      s.last_error = error;
      s.next_start = now;  // a failed attempt hands on at once
    }
    StartDue(s, now);
  }

  void Won(Slot& s, NetPoller::Handle winner, Clock::time_point now) {
    for (const NetPoller::Handle attempt : s.attempts) {
      if (attempt != winner) Close(attempt);
    }
    s.attempts.clear();
    s.handle = winner;
    s.reader->Connected(now);
  }

  void Close(NetPoller::Handle handle) {
    poller_->Close(handle);
    --sockets_;
  }

  void CloseSockets(Slot& s) {
    for (const NetPoller::Handle attempt : s.attempts) Close(attempt);
    s.attempts.clear();
    if (s.handle != NetPoller::kNoHandle) Close(s.handle);
    s.handle = NetPoller::kNoHandle;
  }

  void Receive(Slot& s, bool failed, Clock::time_point now) {
    uint8_t buffer[kReceiveChunk];
    const std::size_t room = std::min(sizeof buffer, s.reader->Room());
    if (room == 0) {
      // Nothing can be taken, and a connection that failed meanwhile must
      // not be looked at again on every turn until the deadline.
      if (failed) s.reader->LineFailed(PortFailure{"ReadFile()", LineError(errors_.closed)}, now);
      return;
    }
    std::size_t got = 0;
    const int error = poller_->Receive(s.handle, buffer, room, &got);
    if (error == 0) {
      s.reader->Received(buffer, got, now);
    } else if (error != errors_.wouldBlock) {
      s.reader->LineFailed(PortFailure{"ReadFile()", LineError(error)}, now);
    }
  }

  void Send(Slot& s, Clock::time_point now) {
    std::vector<uint8_t>& out = s.reader->outgoing();
    if (s.handle == NetPoller::kNoHandle) return;
    std::size_t done = 0;
    while (done < out.size()) {
      std::size_t sent = 0;
      const int error = poller_->Send(s.handle, out.data() + done, out.size() - done, &sent);
      if (error == errors_.wouldBlock) break;
      if (error != 0) {
        out.clear();
        s.reader->LineFailed(PortFailure{"WriteFile()", LineError(error)}, now);
        return;
      }
      done += sent;
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(done));
    if (done > 0) s.reader->Sent();
  }

  // Readers that have ended: their sockets close, their reports go out.
  // The rest keep their order, in one pass however many ended.
  void Reap() {
    const auto done = [](const std::unique_ptr<Slot>& s) { return s->reader->phase() == NetReader::Phase::kDone; };
    bool any = false;
    for (const auto& s : slots_) {
      if (!done(s)) continue;
      CloseSockets(*s);
      if (finished_) finished_(s->index, s->reader->report());
      any = true;
    }
    if (any) slots_.erase(std::remove_if(slots_.begin(), slots_.end(), done), slots_.end());
  }

  const std::vector<NetJob>& jobs_;
  TraceLog* trace_;
  const Interruption* interruption_;
  const std::function<void(std::size_t, const ReaderReport&)>& finished_;
  const NetEngineParts& parts_;
  const NetErrorCodes& errors_;
  NetPoller* poller_;
  std::size_t sockets_ = 0;  // open: connects under way and connections
  std::deque<std::unique_ptr<Slot>> slots_;
  std::map<std::string, std::pair<int, std::vector<NetAddress>>> looked_up_;
  // Keyed by the jobs' trust (null: the system's store alone), which the
  // jobs keep alive for the run.
  std::map<const TlsTrust*, std::pair<std::shared_ptr<const TlsContext>, std::string>> tls_contexts_;
};

}  // namespace

void RunNetReaders(const std::vector<NetJob>& jobs, TraceLog* trace, const Interruption* interruption,
                   const std::function<void(std::size_t, const ReaderReport&)>& finished,
                   const NetEngineParts& parts) {
  if (jobs.empty()) return;
  Engine(jobs, trace, interruption, finished, parts).Run();
}

void RunNetReaders(const std::vector<NetJob>& jobs, TraceLog* trace, const Interruption* interruption,
                   const std::function<void(std::size_t, const ReaderReport&)>& finished) {
  if (jobs.empty()) return;
  // The platform's look-up, error codes and (on Windows) Winsock, which
  // the poller's sockets need for as long as they are open.
  const std::unique_ptr<NetSocket> socket = CreateNetSocket();
  const std::unique_ptr<NetPoller> poller = CreateNetPoller(socket->Errors());
  NetEngineParts parts;
  parts.errors = &socket->Errors();
  parts.usable = [&socket] { return socket->Usable(); };
  parts.lookUp = [&socket](const std::string& host, uint16_t port, NetClock::time_point deadline,
                           std::vector<NetAddress>* out) { return socket->LookUp(host, port, deadline, out); };
  parts.poller = poller.get();
  parts.now = [] { return NetClock::now(); };
  RunNetReaders(jobs, trace, interruption, finished, parts);
}

}  // namespace veltrane::cli
