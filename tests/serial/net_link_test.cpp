// The network port's one limit for the whole open, on a played clock: a
// socket whose look-up, connect and server take as long as each case says,
// in virtual time, so that no verdict depends on the machine's speed. And
// the look-up helper, which a look-up that never ends must not hold up nor
// write into afterwards. Plain C++: both platforms run it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
// runs into the deadline, as the real one would.
struct Network {
  Ms lookUp{0};
  std::vector<Ms> connects{Ms{0}};  // one an address, in order
  std::vector<bool> refuses;        // per address: refused when it ends in time
};

Network Played(Ms lookUp, std::vector<Ms> connects = {Ms{0}}, std::vector<bool> refuses = {}) {
  return Network{lookUp, std::move(connects), std::move(refuses)};
}

class PlayedSocket final : public NetSocket {
 public:
  PlayedSocket(Network network, NetClock::time_point* now)
      : network_(std::move(network)), now_(now), errors_(CreateNetSocket()->Errors()) {}

  // What the link asked for, for the test to look at after the link is gone.
  struct Seen {
    std::vector<NetClock::time_point> deadlines;  // look-up, each connect, each read wait
    int connects = 0;
    Bytes sent;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();

  const NetErrorCodes& Errors() const override { return errors_; }
  bool IsLost(int error) const override { return error == errors_.closed; }
  int Usable() const override { return 0; }

  int LookUp(const std::string&, uint16_t, NetClock::time_point deadline,
             std::vector<NetAddress>* out) override {
    seen->deadlines.push_back(deadline);
    if (!Spend(network_.lookUp, deadline)) return errors_.lookUpTimedOut;
    out->resize(network_.connects.size());
    return 0;
  }
  int Connect(const NetAddress&, NetClock::time_point deadline) override {
    seen->deadlines.push_back(deadline);
    const std::size_t index = static_cast<std::size_t>(seen->connects++);
    if (!Spend(network_.connects.at(index), deadline)) return errors_.timedOut;
    if (index < network_.refuses.size() && network_.refuses[index]) return errors_.closed;
    connected_ = true;
    return 0;
  }
  bool Connected() const override { return connected_; }
  void Disconnect() override { connected_ = false; }

  // The server stays silent.
  int Receive(uint8_t*, std::size_t, std::size_t*) override { return errors_.wouldBlock; }
  int Send(const uint8_t* data, std::size_t length, std::size_t* sent) override {
    seen->sent.insert(seen->sent.end(), data, data + length);
    *sent = length;
    return 0;
  }
  // So every wait runs to its deadline.
  int WaitReadable(NetClock::time_point deadline) override {
    seen->deadlines.push_back(deadline);
    if (*now_ < deadline) *now_ = deadline;
    return errors_.timedOut;
  }
  int WaitWritable(NetClock::time_point) override { return 0; }

  int PrepareSignals() override { return 0; }
  bool HasSignals() const override { return true; }
  void SignalShutdown() override {}
  void SignalWrite() override {}
  void ResetWrite() override {}
  PortWakeResult Wait(bool, bool, const PortDevice::Reporter&) override {
    return {PortWake::kShutdown, std::nullopt};
  }
  void MoreToRead() override {}

 private:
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
  bool connected_ = false;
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

int CodeNamed(const std::string& name) {
  if (name == "lookUpTimedOut") return SystemCodes().lookUpTimedOut;
  if (name == "timedOut") return SystemCodes().timedOut;
  return 0;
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

    const int opened = link.Open(c.url);
    EXPECT_EQ(opened, CodeNamed(c.open));
    std::optional<PortFailure> failure;
    if (opened == 0) failure = link.Configure(kEventRxChar);
    EXPECT_EQ(failure.has_value(), c.configureTimesOut);
    if (failure) {
      EXPECT_EQ(failure->code, SystemCodes().timedOut);
    }

    // Every step had the same deadline, 3 s after the open began, and
    // nothing took longer.
    for (const NetClock::time_point deadline : seen->deadlines) EXPECT_EQ(deadline, start + 3s);
    EXPECT_LE(now, start + 3s);
    EXPECT_EQ(link.IsOpen(), opened == 0);
  }
}

TEST(NetLinkOpen, ALookUpThatTimedOutFailsLikeAPortThatWillNotOpen) {
  NetClock::time_point now = NetClock::time_point{} + 1h;
  auto socket = std::make_unique<PlayedSocket>(Played(Ms{60000}), &now);
  CSerialPort port({}, std::make_unique<NetLink>(std::move(socket), NetLimits{}, [&now] { return now; }));
  serial_test::RecordingOwner owner;
  EXPECT_FALSE(port.OpenPort(&owner, 20, "rfc2217://readers.example:4001"));
  EXPECT_EQ(port.LastOpenError(), SystemCodes().lookUpTimedOut);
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
