// The window's network port with a +tls URL, over a played socket whose
// server is a TLS server living in the test, on a played clock: the
// handshake runs inside the open's one limit and before the session says a
// word; every failed handshake is a failed open; the reader's exchange
// runs through the session once it is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/net_link.h"
#include "serial/serial_port.h"
#include "tests/support/com_port_server.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixture.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::MemoryTlsServer;
using test::TlsCertificates;
using Bytes = std::vector<uint8_t>;

// The certificate set is built once and shared by every test. The `served` pointers handed to
// sockets point into it, so they stay valid as long as any socket lives.
const TlsCertificates& Certs() {
  static const TlsCertificates certs;
  return certs;
}

// The error numbers come once from a real socket. The played socket then reports the same
// `closed`, `wouldBlock` and `timedOut` values that NetLink compares against.
const NetErrorCodes& SystemCodes() {
  static const NetErrorCodes codes = CreateNetSocket()->Errors();
  return codes;
}

// What the server behind the socket does.
struct Behind {
  // kTls runs an in-memory TLS server fed by Send. kPlain preloads `greeting` as raw bytes, so the
  // client's hello meets an answer that is no TLS record. kSilent has neither, so every Receive
  // would block.
  enum Kind { kTls, kPlain, kSilent } kind = kTls;
  // Must point at a certificate pair when kind is kTls, because the constructor dereferences it.
  const test::TlsPair* served = nullptr;
  Bytes greeting;  // sent as soon as the session (or, kPlain, the connection) is up
  Bytes request;   // answered with `answer` once heard
  Bytes answer;
};

// One connection, at once, to a server that answers as soon as it has
// heard: a wait for bytes that are not there runs to its deadline.
class TlsPlayedSocket final : public NetSocket {
 public:
  TlsPlayedSocket(Behind behind, NetClock::time_point* now) : behind_(std::move(behind)), now_(now) {
    if (behind_.kind == Behind::kTls) server_ = std::make_unique<MemoryTlsServer>(*behind_.served);
    if (behind_.kind == Behind::kPlain) out_ = behind_.greeting;
  }

  // Decrypted bytes pile up across Sends, and `request` is searched in the whole pile, so a
  // request split over several records still matches.
  Bytes heardPlain;  // what the server's application got
  Bytes sentRaw;     // every byte on the wire from the client

  const NetErrorCodes& Errors() const override { return SystemCodes(); }
  bool IsLost(int error) const override { return error == SystemCodes().closed; }
  int Usable() const override { return 0; }
  // Ignores the name and port and always yields one address, so no look-up can fail.
  int LookUp(const std::string&, uint16_t, NetClock::time_point, std::vector<NetAddress>* out) override {
    NetAddress a;
    a.address = {0};
    out->push_back(a);
    return 0;
  }
  int BeginConnect(std::size_t, const NetAddress&) override { return 0; }
  // Every connect succeeds at once on attempt 0, which leaves the TLS handshake as the only part
  // of the open that can fail or take time.
  int WaitConnect(NetClock::time_point, std::size_t* attempt, int* result) override {
    *attempt = 0;
    *result = 0;
    return 0;
  }
  int KeepConnection(std::size_t) override {
    connected_ = true;
    return 0;
  }
  bool Connected() const override { return connected_; }
  void Disconnect() override { connected_ = false; }

  // Moves whatever ciphertext the server has produced into `out_`, then hands out at most
  // `capacity` bytes. With 6 bytes queued and a capacity of 4, `*got` is 4 and 2 stay queued.
  // After 100000 calls it reports the connection closed, so a client looping on Receive ends
  // instead of spinning.
  int Receive(uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    if (++receives_ > 100000) return SystemCodes().closed;
    if (server_) {
      const Bytes more = server_->Take();
      out_.insert(out_.end(), more.begin(), more.end());
    }
    if (out_.empty()) return SystemCodes().wouldBlock;
    *got = std::min(capacity, out_.size());
    std::copy_n(out_.begin(), *got, buffer);
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(*got));
    return 0;
  }
  // Counts the server's pending output as well as `out_`, so WaitReadable and Wait see bytes not
  // yet moved over by Receive.
  std::size_t Available() override { return out_.size() + (server_ ? server_->Pending() : 0); }
  // Every client byte is recorded raw. For kPlain and kSilent nothing else happens. For kTls the
  // bytes go to the server, and the steps after the handshake run only once it has completed.
  int Send(const uint8_t* data, std::size_t length, std::size_t* sent) override {
    sentRaw.insert(sentRaw.end(), data, data + length);
    *sent = length;
    if (!server_) return 0;
    server_->Feed(Bytes(data, data + length));
    if (!server_->Handshake()) return 0;
    // The greeting is written once, right after the handshake. For plain tcp it is empty, so
    // nothing reaches the client.
    if (!greeted_) {
      greeted_ = true;
      server_->WritePlain(std::string(behind_.greeting.begin(), behind_.greeting.end()));
    }
    const std::string plain = server_->ReadPlain();
    heardPlain.insert(heardPlain.end(), plain.begin(), plain.end());
    // Answers at most once per socket, and only when a request is set.
    if (!answered_ && !behind_.request.empty() &&
        std::search(heardPlain.begin(), heardPlain.end(), behind_.request.begin(), behind_.request.end()) !=
            heardPlain.end()) {
      answered_ = true;
      server_->WritePlain(std::string(behind_.answer.begin(), behind_.answer.end()));
    }
    return 0;
  }
  // Never blocks. When nothing is there, it moves the played clock to the deadline, so a silent
  // server costs exactly the wait's limit. std::max keeps the clock from running backwards.
  int WaitReadable(NetClock::time_point deadline) override {
    if (Available() > 0) return 0;
    *now_ = std::max(*now_, deadline);
    return SystemCodes().timedOut;
  }
  int WaitWritable(NetClock::time_point) override { return 0; }

  int PrepareSignals() override { return 0; }
  bool HasSignals() const override { return true; }
  void SignalShutdown() override {}
  void SignalWrite() override {}
  void ResetWrite() override {}
  // Reports data whenever the link holds data, bytes are available for a read, or a write is asked
  // for. Otherwise it reports idle without moving the clock.
  PortWakeResult Wait(const NetWaitFor& what, const PortDevice::Reporter&) override {
    if (what.dataHeld || (what.readable && Available() > 0) || what.writable) return {PortWake::kReceived, std::nullopt};
    return {PortWake::kIdle, std::nullopt};
  }
  void MoreToRead() override {}

 private:
  Behind behind_;
  NetClock::time_point* now_;
  std::unique_ptr<MemoryTlsServer> server_;
  Bytes out_;
  bool connected_ = false;
  bool greeted_ = false;
  bool answered_ = false;
  std::size_t receives_ = 0;
};

// Builds the trust lazily, when NetLink asks for it. System roots are off, so only the test CA
// (withCa) or the pin can make a server trusted.
NetLink::TlsTrustSource Trust(bool withCa, const std::string& pin = {}) {
  return [withCa, pin](std::string* error) {
    TlsTrust trust;
    trust.systemRoots = false;
    if (withCa) trust.caPem = {Certs().caPem()};
    if (!pin.empty()) trust.pin = ParseTlsPin(pin);
    return TlsContext::Create(trust, error);
  };
}

// Holds a 0xFF, which telnet doubles on the wire. That is why the rfc2217 case expects FF FF.
const Bytes kRequest = {0x21, 0x09, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
const Bytes kAnswer = {0x4E, 0x1A, 0xFA, 0x00, 0x01, 0x27};

TEST(NetLinkTls, TheExchangeRunsInsideAVerifiedSession) {
  for (const char* url : {"tcp+tls://127.0.0.1:4001", "rfc2217+tls://localhost:4001"}) {
    SCOPED_TRACE(url);
    // rfind at position 0 is a prefix test on the scheme.
    const bool telnet = std::string(url).rfind("rfc2217", 0) == 0;
    // The played clock starts one hour past the epoch. The checks then bound the open and the
    // exchange against the 3 s limit measured from that start.
    NetClock::time_point now = NetClock::time_point{} + 1h;
    Behind behind;
    // The leaf is served. Trust(true) trusts the test CA, and the session verifies.
    behind.served = &Certs().leaf();
    behind.greeting = telnet ? test::ComPortWelcome() : Bytes{};
    behind.request = telnet ? Bytes{0x21, 0x09, 0xFF, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D} : kRequest;
    behind.answer = kAnswer;
    auto socket = std::make_unique<TlsPlayedSocket>(behind, &now);
    TlsPlayedSocket& played = *socket;
    // The clock lambda and the socket share `now`, so time moved by WaitReadable is what NetLink
    // reads.
    NetLink link(std::move(socket), NetLimits{}, [&now] { return now; }, Trust(true));
    ASSERT_FALSE(link.Open(url).has_value());
    ASSERT_FALSE(link.Configure(kEventRxChar).has_value());
    // Nothing went out in the clear: the first bytes were the client's hello.
    ASSERT_GE(played.sentRaw.size(), 2u);
    // 0x16 is the TLS handshake record type, so the first byte sent was part of a hello, not the
    // telnet or request bytes.
    EXPECT_EQ(played.sentRaw[0], 0x16);
    // The request never appears raw on the wire, so it travelled encrypted.
    EXPECT_EQ(std::search(played.sentRaw.begin(), played.sentRaw.end(), kRequest.begin(), kRequest.end()),
              played.sentRaw.end());
    link.Purge();
    ASSERT_FALSE(link.Write(kRequest.data(), kRequest.size()).has_value());
    Bytes received;
    // Up to 100 rounds of Wait and Read. The loop stops early once the whole answer has arrived,
    // or when Wait reports anything but received data.
    for (int i = 0; i < 100 && received.size() < kAnswer.size(); ++i) {
      if (link.Wait(true, [](const PortFailure&) {}).what != PortWake::kReceived) break;
      uint8_t buffer[CSerialPort::kReceiveBatch];
      const PortRead read = link.Read(buffer, sizeof buffer);
      if (read.kind == PortRead::kData) received.insert(received.end(), buffer, buffer + read.count);
    }
    EXPECT_EQ(received, kAnswer);
    EXPECT_LE(now, NetClock::time_point{} + 1h + 3s);
  }
}

TEST(NetLinkTls, AFailedHandshakeFailsTheOpen) {
  // The leaf's pin, while the self-signed certificate is served, gives a mismatch.
  const std::string otherPin = TlsCertificates::PinText(Certs().leaf());
  const std::string ownPin = TlsCertificates::PinText(Certs().selfSigned());
  const struct {
    const char* name;
    Behind::Kind kind;
    const test::TlsPair* served;
    NetLink::TlsTrustSource trust;
    const char* url;
    std::optional<PortCause> cause;  // nullopt: it opens
  } cases[] = {
      {"self-signed, not trusted", Behind::kTls, &Certs().selfSigned(), Trust(true), "tcp+tls://127.0.0.1:1",
       PortCause::kTlsUntrusted},
      {"self-signed, pinned", Behind::kTls, &Certs().selfSigned(), Trust(false, ownPin), "tcp+tls://127.0.0.1:1",
       std::nullopt},
      {"another pin", Behind::kTls, &Certs().selfSigned(), Trust(false, otherPin), "tcp+tls://127.0.0.1:1",
       PortCause::kTlsPinMismatch},
      {"wrong name", Behind::kTls, &Certs().wrongName(), Trust(true), "tcp+tls://localhost:1",
       PortCause::kTlsNameMismatch},
      {"expired", Behind::kTls, &Certs().expired(), Trust(true), "tcp+tls://127.0.0.1:1", PortCause::kTlsExpired},
      {"plain telnet server", Behind::kPlain, nullptr, Trust(true), "rfc2217+tls://127.0.0.1:1",
       PortCause::kTlsNotTls},
      {"silent server", Behind::kSilent, nullptr, Trust(true), "tcp+tls://127.0.0.1:1",
       PortCause::kTlsHandshakeTimedOut},
      {"no trust to be had (a certificate file of the user's unusable)", Behind::kTls, &Certs().leaf(), nullptr,
       "tcp+tls://127.0.0.1:1", PortCause::kTlsTrustUnusable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NetClock::time_point start = NetClock::time_point{} + 1h;
    NetClock::time_point now = start;
    Behind behind;
    behind.kind = c.kind;
    behind.served = c.served;
    // Set for every case, but it matters only for kPlain. There these raw bytes are what the
    // client reads instead of a server hello, which gives kTlsNotTls.
    behind.greeting = test::ComPortWelcome();
    auto socket = std::make_unique<TlsPlayedSocket>(behind, &now);
    TlsPlayedSocket& played = *socket;
    NetLink link(std::move(socket), NetLimits{}, [&now] { return now; }, c.trust);
    const std::optional<PortError> failed = link.Open(c.url);
    EXPECT_EQ(failed.has_value(), c.cause.has_value());
    if (failed && c.cause) {
      EXPECT_EQ(static_cast<int>(failed->cause), static_cast<int>(*c.cause));
      // Handshake failures carry no system error number.
      EXPECT_EQ(failed->system, 0);
    }
    EXPECT_EQ(link.IsOpen(), !c.cause);
    // Only the open's limit ends a silent server, and nothing goes beyond it.
    EXPECT_EQ(now == start + 3s, c.cause == PortCause::kTlsHandshakeTimedOut);
    // No case, including the silent one, runs the clock past the open's single limit.
    EXPECT_LE(now, start + 3s);
    if (c.cause) {
      // No plaintext reached the server's application on any failed open.
      EXPECT_TRUE(played.heardPlain.empty());
      // Only TLS records ever went out: the hello, perhaps an alert.
      if (!played.sentRaw.empty()) {
        EXPECT_EQ(played.sentRaw[0], 0x16);
      }
    }
  }
}

// The window trusts the system's store and every PEM file in the tls folder
// of its configuration directory; a file there that holds no certificate is
// a fault, not a file quietly skipped.
TEST(NetLinkTls, TheWindowTrustsThePemFilesInItsFolder) {
  test::TempDir config;
  std::filesystem::create_directories(std::filesystem::u8path(config / "tls"));
  // Drives a client stage and an in-memory server directly, with no socket. Each round moves the
  // client's ciphertext to the server and back. The function returns the final state, which is
  // still kHandshake if 10 rounds did not settle it.
  const auto handshake = [](const std::shared_ptr<const TlsContext>& context) {
    MemoryTlsServer server(Certs().leaf());
    TlsStage client(context, "127.0.0.1");
    for (int round = 0; round < 10 && client.state() == TlsStage::State::kHandshake; ++round) {
      server.Feed(client.TakeCipher());
      server.Handshake();
      const Bytes back = server.Take();
      client.ReceivedCipher(back.data(), back.size());
    }
    return client.state();
  };
  std::string error;
  auto context = WindowTlsContext(config.path(), &error);
  ASSERT_TRUE(context) << error;
  EXPECT_EQ(handshake(context), TlsStage::State::kFailed);  // the test's CA is no system root

  // The upper-case .PEM suffix is read, while notes.txt is passed over. The handshake now reaches
  // kReady through the test CA.
  test::WriteFileText((config / "tls") + "/site-ca.PEM", Certs().caPem());
  test::WriteFileText((config / "tls") + "/notes.txt", "not read");
  context = WindowTlsContext(config.path(), &error);
  ASSERT_TRUE(context) << error;
  EXPECT_EQ(handshake(context), TlsStage::State::kReady);

  // A truncated certificate block holds no certificate, so building the context fails.
  test::WriteFileText((config / "tls") + "/broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n");
  // Cleared so the search below finds only this failure's message, which must name the file.
  error.clear();
  EXPECT_FALSE(WindowTlsContext(config.path(), &error));
  EXPECT_NE(error.find("broken.pem"), std::string::npos) << error;
}

}  // namespace
}  // namespace veltrane
