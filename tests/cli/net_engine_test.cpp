// The engine's connects on a played network in virtual time: a host name's
// addresses raced as RFC 8305 has it (a new attempt 250 ms after the last
// while none has connected, at once after one fails, the first to connect
// wins and the rest are closed), all within the open's one 3 s limit, and
// every socket closed however the open ends. The played poller's Wait moves
// the played clock on to the next thing that happens, so no verdict depends
// on the machine's speed.
#include "cli/net_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cli/net_poller.h"
#include "cli/net_reader.h"
#include "cli/port_failure_text.h"
#include "device/frames.h"
#include "serial/net_addresses.h"
#include "serial/port_cause.h"

namespace veltrane::cli {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using Us = std::chrono::microseconds;
using Bytes = std::vector<uint8_t>;

#ifdef _WIN32
constexpr int kRefused = 10061;      // WSAECONNREFUSED
constexpr int kUnreachable = 10065;  // WSAEHOSTUNREACH
#else
constexpr int kRefused = ECONNREFUSED;
constexpr int kUnreachable = EHOSTUNREACH;
#endif

const NetErrorCodes& Codes() {
  static const NetErrorCodes codes = CreateNetSocket()->Errors();
  return codes;
}

DeviceSettings Factory() {
  DeviceSettings record;
  record[DeviceSettings::kTriggerMode] = 1;
  record.SetPassword(1234);
  return record;
}

// One address of the name, and what connecting to it does.
struct Peer {
  enum Kind {
    kSilent,         // the connect never ends
    kFailsAtOnce,    // the connect call itself fails with `error`
    kFails,          // the connect fails with `error` after `after`
    kAnswers,        // connects after `after`; a reader that answers a read
  };
  Kind kind = kSilent;
  Ms after{0};
  int error = 0;
  int family = 2;
};

Peer Silent(int family = 2) { return {Peer::kSilent, Ms{0}, 0, family}; }
Peer FailsAtOnce(int error) { return {Peer::kFailsAtOnce, Ms{0}, error, 2}; }
Peer Fails(Ms after, int error) { return {Peer::kFails, after, error, 2}; }
Peer Answers(Ms after, int family = 2) { return {Peer::kAnswers, after, 0, family}; }

// Sockets on the played network; a handle is an index into `sockets`.
class PlayedPoller final : public NetPoller {
 public:
  PlayedPoller(std::vector<Peer> peers, NetClock::time_point* now)
      : peers_(std::move(peers)), now_(now), start_(*now) {}

  struct Socket {
    std::size_t address = 0;
    NetClock::time_point ends{};  // when its connect ends
    bool open = true;
    Bytes heard;
    Bytes answer;  // what the reader behind it has to send
  };
  std::vector<Socket> sockets;
  // Address and virtual time of every connect started, and of every close.
  std::vector<std::pair<std::size_t, Us>> started;
  std::vector<std::pair<std::size_t, Us>> closed;
  std::size_t mostOpen = 0;  // sockets open at once

  int StartConnect(const NetAddress& address, Handle* handle) override {
    const std::size_t index = address.address.at(0);
    started.push_back({index, Since()});
    const Peer& peer = peers_.at(index);
    if (peer.kind == Peer::kFailsAtOnce) return peer.error;
    Socket socket;
    socket.address = index;
    socket.ends = *now_ + peer.after;
    sockets.push_back(socket);
    mostOpen = std::max(mostOpen, ++open_);
    *handle = static_cast<Handle>(sockets.size() - 1);
    return 0;
  }
  int ConnectResult(Handle handle) override {
    const Peer& peer = peers_.at(At(handle).address);
    EXPECT_NE(peer.kind, Peer::kSilent) << "a silent connect was taken as ended";
    return peer.kind == Peer::kFails ? peer.error : 0;
  }
  int Send(Handle handle, const uint8_t* data, std::size_t length, std::size_t* sent) override {
    Socket& s = At(handle);
    s.heard.insert(s.heard.end(), data, data + length);
    const ReadRequest request = BuildReadRequest();
    if (std::search(s.heard.begin(), s.heard.end(), request.begin(), request.end()) != s.heard.end()) {
      s.heard.clear();
      const SettingsReply reply = BuildSettingsReply(Factory());
      s.answer.assign(reply.begin(), reply.end());
    }
    *sent = length;
    return 0;
  }
  int Receive(Handle handle, uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    Socket& s = At(handle);
    if (s.answer.empty()) return Codes().wouldBlock;
    *got = std::min(capacity, s.answer.size());
    std::copy(s.answer.begin(), s.answer.begin() + static_cast<std::ptrdiff_t>(*got), buffer);
    s.answer.erase(s.answer.begin(), s.answer.begin() + static_cast<std::ptrdiff_t>(*got));
    return 0;
  }
  void Close(Handle handle) override {
    Socket& s = At(handle);
    EXPECT_TRUE(s.open) << "closed twice";
    s.open = false;
    --open_;
    closed.push_back({s.address, Since()});
  }
  // The clock moves on to the first moment a watch is ready, or by the
  // whole timeout.
  int Wait(std::vector<Watch>* watches, std::chrono::microseconds timeout) override {
    EXPECT_GE(timeout.count(), 0);
    NetClock::time_point next = *now_ + timeout;
    for (const Watch& w : *watches) next = std::min(next, ReadyAt(w));
    *now_ = std::max(*now_, next);
    for (Watch& w : *watches) {
      if (ReadyAt(w) > *now_) continue;
      const Socket& s = At(w.handle);
      w.readable = w.read && !s.answer.empty();
      w.writable = w.write;
      w.failed = w.write && peers_.at(s.address).kind == Peer::kFails && *now_ >= s.ends;
    }
    return 0;
  }

  bool AllClosed() const {
    return std::none_of(sockets.begin(), sockets.end(), [](const Socket& s) { return s.open; });
  }

 private:
  Us Since() const { return std::chrono::duration_cast<Us>(*now_ - start_); }
  Socket& At(Handle handle) {
    Socket& s = sockets.at(static_cast<std::size_t>(handle));
    EXPECT_TRUE(s.open) << "a closed socket used";
    return s;
  }
  NetClock::time_point ReadyAt(const Watch& w) {
    const Socket& s = At(w.handle);
    NetClock::time_point at = NetClock::time_point::max();
    if (w.read && !s.answer.empty()) at = *now_;
    if (w.write && peers_.at(s.address).kind != Peer::kSilent) at = std::min(at, std::max(*now_, s.ends));
    return at;
  }

  std::vector<Peer> peers_;
  NetClock::time_point* now_;
  NetClock::time_point start_;
  std::size_t open_ = 0;
};

struct Outcome {
  ReaderReport report;  // the last one
  std::size_t reports = 0;
  std::size_t timedOut = 0;  // reports of opens that timed out
  std::vector<NetClock::time_point> lookUpDeadlines;
  Us ended{0};  // when the report came, after the start
};

Outcome RunReaders(PlayedPoller& poller, NetClock::time_point& now, const std::vector<Peer>& peers,
                   std::size_t readers = 1) {
  const NetClock::time_point start = now;
  Outcome run;
  NetEngineParts parts;
  parts.errors = &Codes();
  parts.usable = [] { return 0; };
  parts.lookUp = [&](const std::string& host, uint16_t port, NetClock::time_point deadline,
                     std::vector<NetAddress>* out) {
    EXPECT_EQ(host, "gate.example");
    EXPECT_EQ(port, 4001);
    run.lookUpDeadlines.push_back(deadline);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      NetAddress a;
      a.family = peers[i].family;
      a.address = {static_cast<uint8_t>(i)};
      out->push_back(a);
    }
    return 0;
  };
  parts.poller = &poller;
  parts.now = [&now] { return now; };
  NetJob job;
  job.url = "tcp://gate.example:4001";
  job.name = "gate";
  RunNetReaders(std::vector<NetJob>(readers, job), nullptr, nullptr,
                [&](std::size_t index, const ReaderReport& report) {
                  EXPECT_LT(index, readers);
                  run.report = report;
                  ++run.reports;
                  if (report.detail == OpenFailureText(OpenError(Codes().timedOut))) ++run.timedOut;
                  run.ended = std::chrono::duration_cast<Us>(now - start);
                },
                parts);
  return run;
}

using Times = std::vector<std::pair<std::size_t, Us>>;  // address, when

TEST(NetEngineConnect, AddressesAreRacedWithinTheOpensOneLimit) {
  struct Case {
    const char* name;
    std::vector<Peer> peers;  // in the look-up's order
    Times started;
    Times closed;  // in the order closed; a winner is closed when the reader ends
    int failure;   // 0: the reader was read; else the open's error
    Us ended;
  };
  std::vector<Peer> twenty(20, FailsAtOnce(kRefused));
  twenty[15] = FailsAtOnce(kUnreachable);
  Times sixteen;
  for (std::size_t i = 0; i < 16; ++i) sixteen.push_back({i, Ms{0}});
  const Case cases[] = {
      {"the first address silent, the second answers after a stagger",
       {Silent(), Answers(Ms{100})}, {{0, Ms{0}}, {1, Ms{250}}}, {{0, Ms{350}}, {1, Ms{350}}}, 0, Ms{350}},
      {"the first refused at once: the second starts at once",
       {FailsAtOnce(kRefused), Answers(Ms{100})}, {{0, Ms{0}}, {1, Ms{0}}}, {{1, Ms{100}}}, 0, Ms{100}},
      {"the first refused after a while: the second starts then",
       {Fails(Ms{40}, kRefused), Answers(Ms{100})}, {{0, Ms{0}}, {1, Ms{40}}}, {{0, Ms{40}}, {1, Ms{140}}}, 0,
       Ms{140}},
      {"the first answers late but before the second: the second is closed",
       {Answers(Ms{300}), Answers(Ms{100})}, {{0, Ms{0}}, {1, Ms{250}}}, {{1, Ms{300}}, {0, Ms{300}}}, 0, Ms{300}},
      {"the third wins and closes both losers",
       {Silent(), Silent(), Answers(Ms{100})}, {{0, Ms{0}}, {1, Ms{250}}, {2, Ms{500}}},
       {{0, Ms{600}}, {1, Ms{600}}, {2, Ms{600}}}, 0, Ms{600}},
      {"families alternate: the other family's address goes second",
       {Silent(10), Silent(10), Answers(Ms{100}, 2)}, {{0, Ms{0}}, {2, Ms{250}}}, {{0, Ms{350}}, {2, Ms{350}}}, 0,
       Ms{350}},
      {"every address silent: the open times out at its deadline, every socket closed",
       {Silent(), Silent(), Silent()}, {{0, Ms{0}}, {1, Ms{250}}, {2, Ms{500}}},
       {{0, Ms{3000}}, {1, Ms{3000}}, {2, Ms{3000}}}, Codes().timedOut, Ms{3000}},
      {"a refusal beside a silent address: still the deadline's time-out",
       {Silent(), Fails(Ms{400}, kRefused)}, {{0, Ms{0}}, {1, Ms{250}}}, {{1, Ms{650}}, {0, Ms{3000}}},
       Codes().timedOut, Ms{3000}},
      {"every address fails: the last error at once, no more than sixteen tried",
       twenty, sixteen, {}, kUnreachable, Ms{0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetClock::time_point now = NetClock::time_point{} + 1h;
    const NetClock::time_point start = now;
    PlayedPoller poller(c.peers, &now);
    const Outcome run = RunReaders(poller, now, c.peers);
    ASSERT_EQ(run.reports, 1u);
    EXPECT_EQ(poller.started, c.started);
    EXPECT_EQ(poller.closed, c.closed);
    EXPECT_TRUE(poller.AllClosed());
    EXPECT_EQ(run.ended, c.ended);
    EXPECT_LE(now, start + 3s);
    for (const NetClock::time_point deadline : run.lookUpDeadlines) EXPECT_EQ(deadline, start + 3s);
    if (c.failure == 0) {
      EXPECT_EQ(run.report.end, ReaderEnd::kRead);
      ASSERT_TRUE(run.report.before.has_value());
      EXPECT_EQ(*run.report.before, Factory());
    } else {
      EXPECT_EQ(run.report.end, ReaderEnd::kLineFailed);
      EXPECT_EQ(run.report.step, ReaderStep::kOpen);
      EXPECT_EQ(run.report.detail, OpenFailureText(OpenError(c.failure)));
    }
  }
}

// Readers whose name has many silent addresses: the connects raced beside
// the first wait for room among the sockets, so the tool never holds more
// than its bound, and every reader still ends at its deadline.
TEST(NetEngineConnect, RacesStayWithinTheSocketBound) {
  const std::vector<Peer> peers(kMaxAddresses, Silent());
  const std::size_t readers = kMostInFlight + 44;
  NetClock::time_point now = NetClock::time_point{} + 1h;
  PlayedPoller poller(peers, &now);
  const Outcome run = RunReaders(poller, now, peers, readers);
  EXPECT_EQ(run.reports, readers);
  EXPECT_EQ(run.timedOut, readers);
  EXPECT_LE(poller.mostOpen, kMostSockets + kMostInFlight);
  // Room was used: more than one connect per reader was under way.
  EXPECT_GT(poller.mostOpen, kMostInFlight);
  EXPECT_TRUE(poller.AllClosed());
}

}  // namespace
}  // namespace veltrane::cli
