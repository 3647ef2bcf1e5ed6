// The network port's one limit for the whole open, on a played clock: a
// socket whose look-up, connect and server take as long as each case says,
// in virtual time, so that no verdict depends on the machine's speed. And
// the look-up helper, which a look-up that never ends must not hold up nor
// write into afterwards. Plain C++: both platforms run it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/net_link.h"
#include "serial/net_lookup.h"
#include "serial/open_failure_text.h"
#include "serial/serial_port.h"
#include "serial_port_test_support.h"
#include "tests/support/waiting.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Ms = std::chrono::milliseconds;

// What the played network does. A step that takes at least the time left
// runs into the deadline, as the real one would. Connection attempts run side
// by side, each finishing `connects[i]` after it began.
struct Network {
  Ms lookUp{0};
  std::vector<Ms> connects{Ms{0}};  // one an address, in the look-up's order
  std::vector<bool> refuses;        // per address: refused when it ends
  std::vector<int> families;        // per address; 0 when not given
};

Network Played(Ms lookUp, std::vector<Ms> connects = {Ms{0}}, std::vector<bool> refuses = {}) {
  return Network{lookUp, std::move(connects), std::move(refuses), {}};
}

// What the played server sends: `Next` fills up to `capacity` bytes of
// what it says now (0: nothing now); `Heard` sees every byte we send.
class PlayedServer {
 public:
  virtual ~PlayedServer() = default;
  virtual std::size_t Next(uint8_t* buffer, std::size_t capacity) = 0;
  virtual void Heard(const uint8_t*, std::size_t) {}
};

class PlayedSocket final : public NetSocket {
 public:
  PlayedSocket(Network network, NetClock::time_point* now)
      : network_(std::move(network)), now_(now), errors_(CreateNetSocket()->Errors()) {}

  // What the link asked for, for the test to look at after the link is gone.
  struct Seen {
    std::vector<NetClock::time_point> deadlines;  // look-up, each read wait
    std::vector<NetClock::time_point> connectWaits;
    // Per attempt: the address (its index in the look-up's answer), when.
    std::vector<std::pair<std::size_t, NetClock::time_point>> begun;
    int won = -1;  // the address that became the connection
    std::size_t closedAttempts = 0;
    Bytes sent;
    std::size_t receives = 0;
    std::vector<NetWaitFor> waits;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  // The server behind the connection (silent without one).
  std::shared_ptr<PlayedServer> server;
  // Sends that find no room before one goes: a momentarily full buffer.
  int fullSends = 0;
  // Virtual time each receive takes.
  Ms perReceive{0};
  // Called after every receive, for checks on the link meanwhile.
  std::function<void()> afterReceive;

  const NetErrorCodes& Errors() const override { return errors_; }
  bool IsLost(int error) const override { return error == errors_.closed; }
  int Usable() const override { return 0; }

  int LookUp(const std::string&, uint16_t, NetClock::time_point deadline,
             std::vector<NetAddress>* out) override {
    seen->deadlines.push_back(deadline);
    if (!Spend(network_.lookUp, deadline)) return errors_.lookUpTimedOut;
    for (std::size_t i = 0; i < network_.connects.size(); ++i) {
      NetAddress a;
      a.family = i < network_.families.size() ? network_.families[i] : 0;
      a.address = {static_cast<uint8_t>(i)};
      out->push_back(a);
    }
    return 0;
  }
  int BeginConnect(std::size_t attempt, const NetAddress& address) override {
    const std::size_t index = address.address.at(0);
    seen->begun.push_back({index, *now_});
    if (attempts_.size() <= attempt) attempts_.resize(attempt + 1);
    attempts_[attempt] = Attempt{true, index, *now_ + network_.connects.at(index)};
    return 0;
  }
  int WaitConnect(NetClock::time_point until, std::size_t* attempt, int* result) override {
    seen->connectWaits.push_back(until);
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < attempts_.size(); ++i) {
      if (attempts_[i].underWay && (!first || attempts_[i].ends < attempts_[*first].ends)) first = i;
    }
    if (!first || attempts_[*first].ends > until) {
      *now_ = std::max(*now_, until);
      return errors_.timedOut;
    }
    Attempt& a = attempts_[*first];
    *now_ = std::max(*now_, a.ends);
    a.underWay = false;
    *attempt = *first;
    const bool refused = a.address < network_.refuses.size() && network_.refuses[a.address];
    *result = refused ? errors_.closed : 0;
    if (refused) ++seen->closedAttempts;
    return 0;
  }
  int KeepConnection(std::size_t attempt) override {
    seen->won = static_cast<int>(attempts_.at(attempt).address);
    CloseAttempts();
    connected_ = true;
    return 0;
  }
  bool Connected() const override { return connected_; }
  void Disconnect() override {
    CloseAttempts();
    connected_ = false;
  }

  int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    // A guard for links that never stop receiving: the test fails instead
    // of running out of memory.
    if (++seen->receives > 200000) return errors_.closed;
    const std::size_t n = server ? server->Next(buffer, capacity) : 0;
    if (n == 0) return errors_.wouldBlock;
    *now_ += perReceive;
    *got = n;
    if (afterReceive) afterReceive();
    return 0;
  }
  std::size_t Available() override { return available; }
  std::size_t available = 0;
  int Send(const uint8_t* data, std::size_t length, std::size_t* sent) override {
    if (fullSends > 0) {
      --fullSends;
      return errors_.wouldBlock;
    }
    seen->sent.insert(seen->sent.end(), data, data + length);
    if (server) server->Heard(data, length);
    *sent = length;
    return 0;
  }
  // So every wait runs to its deadline.
  int WaitReadable(NetClock::time_point deadline) override {
    seen->deadlines.push_back(deadline);
    if (*now_ < deadline) *now_ = deadline;
    return errors_.timedOut;
  }
  int WaitWritable(NetClock::time_point deadline) override {
    if (fullSends > 0 && *now_ < deadline) {
      *now_ = deadline;  // the buffer stays full this long
      return errors_.timedOut;
    }
    return *now_ < deadline ? 0 : errors_.timedOut;
  }

  int PrepareSignals() override { return 0; }
  bool HasSignals() const override { return true; }
  void SignalShutdown() override { shutdown_ = true; }
  void SignalWrite() override { write_ = true; }
  void ResetWrite() override { write_ = false; }
  // What the event thread would wake for, in the order the real waits take
  // it; kIdle stands for a wait that would sleep.
  PortWakeResult Wait(const NetWaitFor& what, const PortDevice::Reporter&) override {
    seen->waits.push_back(what);
    if (shutdown_) return {PortWake::kShutdown, std::nullopt};
    if (what.writeFirst && write_) return {PortWake::kWrite, std::nullopt};
    if (what.dataHeld || what.readable || (what.writable && fullSends == 0)) return {PortWake::kReceived, std::nullopt};
    if (write_) return {PortWake::kWrite, std::nullopt};
    return {PortWake::kIdle, std::nullopt};
  }
  void MoreToRead() override {}

 private:
  struct Attempt {
    bool underWay = false;
    std::size_t address = 0;
    NetClock::time_point ends{};
  };
  void CloseAttempts() {
    for (Attempt& a : attempts_) {
      if (a.underWay) ++seen->closedAttempts;
    }
    attempts_.clear();
  }
  // Lets `took` pass, or the time up to the deadline when that comes first.
  bool Spend(Ms took, NetClock::time_point deadline) {
    if (*now_ + took >= deadline) {
      *now_ = std::max(*now_, deadline);
      return false;
    }
    *now_ += took;
    return true;
  }

  Network network_;
  NetClock::time_point* now_;
  NetErrorCodes errors_;
  std::vector<Attempt> attempts_;
  bool connected_ = false;
  bool shutdown_ = false;
  bool write_ = false;
};

const NetErrorCodes& SystemCodes() {
  static const NetErrorCodes codes = CreateNetSocket()->Errors();
  return codes;
}

struct OpenCase {
  const char* name;
  const char* url;
  Network network;
  // The open's outcome by name: "open", "lookUpTimedOut", "timedOut".
  const char* open;
  // With "open": whether the line's settings fail, running out of time.
  bool configureTimesOut;
};

std::optional<PortError> ErrorNamed(const std::string& name) {
  if (name == "lookUpTimedOut") return OpenError(SystemCodes().lookUpTimedOut);
  if (name == "timedOut") return OpenError(SystemCodes().timedOut);
  return std::nullopt;
}

TEST(NetLinkOpen, LookUpConnectAndNegotiationShareOneLimit) {
  const OpenCase cases[] = {
      {"a name server that never answers", "tcp://readers.example:4001", Played(Ms{60000}), "lookUpTimedOut", false},
      {"a slow look-up leaves the connect what is left", "tcp://gate.example:4001",
       Played(Ms{2000}, {Ms{60000}}), "timedOut", false},
      {"every address tried shares the one limit", "tcp://gate.example:4001",
       Played(Ms{500}, {Ms{1000}, Ms{60000}}, {true}), "timedOut", false},
      {"look-up and connect leave the negotiation what is left", "rfc2217://gate.example:4001",
       Played(Ms{1000}, {Ms{1500}}), "open", true},
      {"a raw line needs no time after the connect", "tcp://gate.example:4001",
       Played(Ms{2900}, {Ms{50}}), "open", false},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NetClock::time_point start = NetClock::time_point{} + 1h;
    NetClock::time_point now = start;
    auto socket = std::make_unique<PlayedSocket>(c.network, &now);
    const auto seen = socket->seen;
    NetLink link(std::move(socket), NetLimits{}, [&now] { return now; });

    const std::optional<PortError> failed = link.Open(c.url);
    EXPECT_EQ(failed, ErrorNamed(c.open));
    std::optional<PortFailure> failure;
    if (!failed) failure = link.Configure(kEventRxChar);
    EXPECT_EQ(failure.has_value(), c.configureTimesOut);
    if (failure) {
      EXPECT_EQ(failure->error, (PortError{PortCause::kTimedOut, SystemCodes().timedOut}));
    }

    // Every step had the same deadline, 3 s after the open began, and
    // nothing took longer.
    for (const NetClock::time_point deadline : seen->deadlines) EXPECT_EQ(deadline, start + 3s);
    for (const NetClock::time_point until : seen->connectWaits) EXPECT_LE(until, start + 3s);
    EXPECT_LE(now, start + 3s);
    EXPECT_EQ(link.IsOpen(), !failed);
  }
}

// Several addresses are raced as RFC 8305 has it: a new attempt every
// 250 ms while earlier ones are under way, at once after one fails; the
// first to connect wins and the others are closed; families alternate.
TEST(NetLinkOpen, AddressesAreTriedSideBySideWithinTheOneLimit) {
  struct Case {
    const char* name;
    Network network;
    std::optional<PortError> open;  // nothing, or why not
    int won;                   // the address connected, -1 for none
    std::vector<std::pair<std::size_t, Ms>> begun;  // address, when after the look-up
    std::size_t closed;        // attempts closed unconnected
  };
  const PortError timedOut = OpenError(SystemCodes().timedOut);
  const PortError refused = OpenError(SystemCodes().closed);
  Network interleaved = Played(Ms{0}, {Ms{60000}, Ms{60000}, Ms{60000}, Ms{100}});
  interleaved.families = {10, 10, 2, 2};
  std::vector<std::pair<std::size_t, Ms>> everyQuarter;
  for (std::size_t i = 0; i < 12; ++i) everyQuarter.push_back({i, Ms{250 * static_cast<int>(i)}});
  const Case cases[] = {
      {"the first address silent, the second answers", Played(Ms{0}, {Ms{60000}, Ms{100}}), std::nullopt, 1,
       {{0, Ms{0}}, {1, Ms{250}}}, 1},
      {"the first answers late but before the second", Played(Ms{0}, {Ms{300}, Ms{100}}), std::nullopt, 0,
       {{0, Ms{0}}, {1, Ms{250}}}, 1},
      {"a refusal hands on at once", Played(Ms{0}, {Ms{40}, Ms{100}}, {true}), std::nullopt, 1,
       {{0, Ms{0}}, {1, Ms{40}}}, 1},
      {"every address refuses", Played(Ms{0}, {Ms{40}, Ms{60}}, {true, true}), refused, -1,
       {{0, Ms{0}}, {1, Ms{40}}}, 2},
      {"families alternate", interleaved, std::nullopt, 3, {{0, Ms{0}}, {2, Ms{250}}, {1, Ms{500}}, {3, Ms{750}}}, 3},
      {"no more attempts than the limit has room for", Played(Ms{0}, std::vector<Ms>(16, Ms{60000})),
       timedOut, -1, everyQuarter, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NetClock::time_point start = NetClock::time_point{} + 1h;
    NetClock::time_point now = start;
    auto socket = std::make_unique<PlayedSocket>(c.network, &now);
    const auto seen = socket->seen;
    NetLink link(std::move(socket), NetLimits{}, [&now] { return now; });
    EXPECT_EQ(link.Open("tcp://gate.example:4001"), c.open);
    EXPECT_EQ(seen->won, c.won);
    ASSERT_EQ(seen->begun.size(), c.begun.size());
    for (std::size_t i = 0; i < c.begun.size(); ++i) {
      EXPECT_EQ(seen->begun[i].first, c.begun[i].first) << i;
      EXPECT_EQ(seen->begun[i].second - start, c.begun[i].second) << i;
    }
    EXPECT_EQ(seen->closedAttempts, c.closed);
    EXPECT_LE(now, start + 3s);
    EXPECT_EQ(link.IsOpen(), !c.open);
  }
}

// Servers played byte by byte: a stream that never ends, optionally until
// the request arrives, then a reply.
class StreamingServer : public PlayedServer {
 public:
  StreamingServer(Bytes pattern, Bytes welcome = {}) : pattern_(std::move(pattern)), queued_(std::move(welcome)) {}
  // Streams until `request` has been heard, then sends `answer` and stops.
  void StopOn(Bytes request, Bytes answer) {
    request_ = std::move(request);
    answer_ = std::move(answer);
  }
  std::size_t Next(uint8_t* buffer, std::size_t capacity) override {
    std::size_t n = 0;
    while (n < capacity && !queued_.empty()) {
      buffer[n++] = queued_.front();
      queued_.erase(queued_.begin());
    }
    while (n < capacity && streaming_ && !pattern_.empty()) buffer[n++] = pattern_[at_++ % pattern_.size()];
    return n;
  }
  void Heard(const uint8_t* data, std::size_t length) override {
    heard_.insert(heard_.end(), data, data + length);
    if (streaming_ && !request_.empty() &&
        std::search(heard_.begin(), heard_.end(), request_.begin(), request_.end()) != heard_.end()) {
      streaming_ = false;
      queued_.insert(queued_.end(), answer_.begin(), answer_.end());
    }
  }

 private:
  Bytes pattern_;
  Bytes queued_;
  Bytes request_, answer_;
  Bytes heard_;
  bool streaming_ = true;
  std::size_t at_ = 0;
};

// What a COM-PORT server answers at once: accepted, the line as asked.
Bytes Welcome() {
  using namespace telnet;
  Bytes out = {kIac, kDo, kComPort};
  const Bytes acks[] = {{kSetBaudRate, 0, 0, 0x96, 0}, {kSetDataSize, 8}, {kSetParity, 1}, {kSetStopSize, 1}};
  for (const Bytes& ack : acks) {
    for (const uint8_t b : {kIac, kSb, kComPort, static_cast<uint8_t>(ack[0] + kServerOffset)}) out.push_back(b);
    out.insert(out.end(), ack.begin() + 1, ack.end());
    out.push_back(kIac);
    out.push_back(kSe);
  }
  return out;
}

const Bytes kWillEcho = {telnet::kIac, telnet::kWill, telnet::kEcho};
const Bytes kDontEcho = {telnet::kIac, telnet::kDont, telnet::kEcho};

// What is held for a connection never goes above the limits, whatever the
// server sends, and the negotiation looks at its deadline on every turn.
TEST(NetLinkLimits, AFloodDuringTheNegotiationEndsTheOpenByItsDeadline) {
  struct Case {
    const char* name;
    Bytes pattern;
    Ms perReceive;
    int fullSends;     // our sends that find the server's buffer full
    std::optional<PortError> open;  // nothing, or why not
    PortError configure;            // with an open: why the line's settings failed
    bool atDeadline;   // it ended at the deadline rather than before
  };
  // A flood is what the server did: no system code stands for it.
  const PortError flooded{PortCause::kFlooded, 0};
  const PortError timedOut{PortCause::kTimedOut, SystemCodes().timedOut};
  const Case cases[] = {
      {"data as fast as the line goes", {0x55}, Ms{0}, 0, flooded, {}, false},
      {"option requests as fast as they go", kWillEcho, Ms{0}, 0, flooded, {}, false},
      {"option requests while our answers find no room", kWillEcho, Ms{0}, 1 << 30, std::nullopt, timedOut, true},
      {"a trickle that never settles the line", {0x55}, Ms{1}, 0, std::nullopt, timedOut, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NetClock::time_point start = NetClock::time_point{} + 1h;
    NetClock::time_point now = start;
    auto socket = std::make_unique<PlayedSocket>(Played(Ms{0}), &now);
    PlayedSocket& played = *socket;
    const auto seen = socket->seen;
    Bytes pattern = c.pattern;
    if (c.perReceive > Ms{0}) {
      // One byte a receive: the time, not the amount, ends it.
      class Trickle : public PlayedServer {
       public:
        std::size_t Next(uint8_t* buffer, std::size_t) override {
          buffer[0] = 0x55;
          return 1;
        }
      };
      played.server = std::make_shared<Trickle>();
    } else {
      played.server = std::make_shared<StreamingServer>(pattern);
    }
    played.perReceive = c.perReceive;
    played.fullSends = c.fullSends;
    NetLink link(std::move(socket), NetLimits{}, [&now] { return now; });
    std::size_t most = 0;
    played.afterReceive = [&] { most = std::max(most, link.HeldBytes()); };

    const std::optional<PortError> failed = link.Open("rfc2217://gate.example:4001");
    EXPECT_EQ(failed, c.open);
    if (!failed) {
      const auto failure = link.Configure(kEventRxChar);
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->error, c.configure);
    }
    EXPECT_LE(most, NetLink::kMaxHeld);
    EXPECT_LE(link.HeldBytes(), NetLink::kMaxHeld);
    EXPECT_LE(now, start + 3s);
    if (c.atDeadline) {
      EXPECT_EQ(now, start + 3s);
    }
    EXPECT_EQ(link.IsOpen(), !failed);
    EXPECT_LT(seen->receives, 100000u);
  }
}

// The event thread's loop over the link, as CSerialPort runs it: shutdown,
// received bytes, a write; a drain reads until the link has nothing more.
// `wakes` bounds the run; a wait that would sleep ends it. What was
// received, in order.
Bytes RunEventLoop(NetLink& link, const Bytes& request, int wakes, std::size_t* most) {
  Bytes received;
  link.SignalWrite();
  for (int i = 0; i < wakes; ++i) {
    const PortWakeResult wake = link.Wait(true, [](const PortFailure&) {});
    if (wake.what == PortWake::kReceived) {
      for (int reads = 0;; ++reads) {
        if (reads == 100000) return received;  // a drain that never ends
        uint8_t buffer[CSerialPort::kReceiveBatch];
        const PortRead read = link.Read(buffer, sizeof buffer);
        *most = std::max(*most, link.HeldBytes());
        if (read.kind != PortRead::kData) break;
        received.insert(received.end(), buffer, buffer + read.count);
      }
    } else if (wake.what == PortWake::kWrite) {
      link.ResetWrite();
      link.Purge();
      link.Write(request.data(), request.size());
    } else {
      break;
    }
  }
  return received;
}

// A server that never stops sending cannot starve the request: one drain
// takes what had arrived when it began, then the write goes.
TEST(NetLinkLimits, APeerStreamingUntilTheRequestArrivesIsAnswered) {
  const Bytes request = {0x21, 0x09, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
  const Bytes answer = {0x4E, 0x1A, 0xFA, 0x00, 0x01, 0x27};
  for (const char* url : {"tcp://gate.example:4001", "rfc2217://gate.example:4001"}) {
    SCOPED_TRACE(url);
    const bool telnet = std::string(url).rfind("rfc2217", 0) == 0;
    NetClock::time_point now = NetClock::time_point{} + 1h;
    auto socket = std::make_unique<PlayedSocket>(Played(Ms{0}), &now);
    PlayedSocket& played = *socket;
    const auto seen = socket->seen;
    // Noise with option requests in it, after the welcome.
    auto server = std::make_shared<StreamingServer>(Bytes{0x55, 0x4E, 0xAA, telnet::kIac, 241 /* NOP */, 0x33},
                                                    telnet ? Welcome() : Bytes{});
    Bytes wire = request;
    if (telnet) wire = {0x21, 0x09, 0xFF, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
    server->StopOn(wire, answer);
    played.server = server;
    played.available = 4096;  // the system holds this much whenever a drain begins
    NetLink link(std::move(socket), NetLimits{}, [&now] { return now; });
    ASSERT_FALSE(link.Open(url).has_value());
    ASSERT_FALSE(link.Configure(kEventRxChar).has_value());
    link.Purge();
    std::size_t most = 0;
    const Bytes received = RunEventLoop(link, request, 1000, &most);
    ASSERT_GE(received.size(), answer.size());
    EXPECT_EQ(Bytes(received.end() - static_cast<std::ptrdiff_t>(answer.size()), received.end()), answer);
    EXPECT_LE(most, NetLink::kMaxHeld);
  }
}

// Answers to the server's options wait while its buffer is full and go as
// soon as there is room: never dropped.
TEST(NetLinkLimits, TelnetAnswersWaitForRoomAndAreNeverDropped) {
  NetClock::time_point now = NetClock::time_point{} + 1h;
  auto socket = std::make_unique<PlayedSocket>(Played(Ms{0}), &now);
  PlayedSocket& played = *socket;
  const auto seen = socket->seen;
  auto server = std::make_shared<StreamingServer>(Bytes{}, Welcome());
  played.server = server;
  NetLink link(std::move(socket), NetLimits{}, [&now] { return now; });
  ASSERT_FALSE(link.Open("rfc2217://gate.example:4001").has_value());
  ASSERT_FALSE(link.Configure(kEventRxChar).has_value());
  seen->sent.clear();

  // The server asks for echo while its receive buffer is full.
  played.server = std::make_shared<StreamingServer>(Bytes{}, kWillEcho);
  played.fullSends = 3;
  uint8_t buffer[64];
  EXPECT_EQ(link.Wait(true, [](const PortFailure&) {}).what, PortWake::kReceived);
  EXPECT_EQ(link.Read(buffer, sizeof buffer).kind, PortRead::kEmpty);
  EXPECT_TRUE(seen->sent.empty());
  // The wait now watches for room to send, and the answer goes when there
  // is some.
  for (int i = 0; i < 4 && seen->sent.empty(); ++i) {
    link.Wait(true, [](const PortFailure&) {});
    EXPECT_TRUE(seen->waits.back().writable);
    link.Read(buffer, sizeof buffer);
  }
  EXPECT_EQ(seen->sent, kDontEcho);
  EXPECT_EQ(link.HeldBytes(), 0u);
}

TEST(NetLinkOpen, ALookUpThatTimedOutFailsLikeAPortThatWillNotOpen) {
  NetClock::time_point now = NetClock::time_point{} + 1h;
  auto socket = std::make_unique<PlayedSocket>(Played(Ms{60000}), &now);
  CSerialPort port({}, std::make_unique<NetLink>(std::move(socket), NetLimits{}, [&now] { return now; }));
  serial_test::RecordingOwner owner;
  EXPECT_FALSE(port.OpenPort(&owner, 20, "rfc2217://readers.example:4001"));
  EXPECT_EQ(port.LastOpenError().cause, PortCause::kLookUpTimedOut);
  EXPECT_EQ(PortOpenFailureText(port.LastOpenError()),
            std::string(kPortInUseText) + u8"\n3 秒内没有查到设备服务器的地址（域名服务器没有应答）。");
  EXPECT_TRUE(owner.Boxes().empty());
}

// A look-up the test holds until it lets it go.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::atomic<bool> ran{false};
  void Open() {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
    opened.notify_all();
  }
};

TEST(LookUpWithin, GivesTheLookUpsOwnResultWhenItEndsInTime) {
  const std::pair<int, std::size_t> outcomes[] = {{0, 2}, {SystemCodes().noAddress, 0}};
  for (const auto& [error, count] : outcomes) {
    std::vector<NetAddress> found;
    const int result = LookUpWithin(
        [error = error, count = count](std::vector<NetAddress>* out) {
          out->resize(count);
          return error;
        },
        NetClock::now() + test::kPatience, SystemCodes().lookUpTimedOut, &found);
    EXPECT_EQ(result, error);
    EXPECT_EQ(found.size(), count);
  }
}

TEST(LookUpWithin, AbandonsALookUpThatDoesNotEndAndItsLateAnswerGoesNowhere) {
  auto gate = std::make_shared<Gate>();
  std::vector<NetAddress> found;
  // The deadline has passed already: the look-up cannot end before it,
  // however the machine is loaded, for it waits for the gate.
  const int result = LookUpWithin(
      [gate](std::vector<NetAddress>* out) {
        std::unique_lock<std::mutex> guard(gate->lock);
        gate->opened.wait(guard, [&] { return gate->open; });
        out->resize(3);
        gate->ran = true;
        return 0;
      },
      NetClock::now(), SystemCodes().lookUpTimedOut, &found);
  EXPECT_EQ(result, SystemCodes().lookUpTimedOut);

  // Let go, the abandoned look-up ends and lets go of all it held.
  gate->Open();
  EXPECT_TRUE(test::Eventually([&] { return gate->ran.load() && gate.use_count() == 1; }));
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace veltrane
