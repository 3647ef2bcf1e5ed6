// A network reader behind TLS as the engine drives it, against a TLS server
// living in the test (over memory, on a played clock): the request goes out
// only inside a verified session, every failed handshake is a failed open
// with its cause and without a byte of the request sent, and the open's one
// limit covers the handshake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/net_reader.h"
#include "device/frames.h"
#include "tests/support/com_port_server.h"
#include "tests/support/tls_fixture.h"

namespace veltrane::cli {
namespace {

using Clock = NetReader::Clock;
using test::MemoryTlsServer;
using test::TlsCertificates;

const NetErrorCodes kCodes = CreateNetSocket()->Errors();

const TlsCertificates& Certs() {
  static const TlsCertificates certs;
  return certs;
}

DeviceSettings Factory() {
  DeviceSettings record;
  record[DeviceSettings::kTriggerMode] = 1;
  record.SetPassword(1234);
  return record;
}

std::shared_ptr<const TlsContext> Context(bool withCa, const char* pin = nullptr) {
  TlsTrust trust;
  trust.systemRoots = false;
  if (withCa) trust.caPem = {Certs().caPem()};
  if (pin) trust.pin = ParseTlsPin(pin);
  std::string error;
  auto context = TlsContext::Create(trust, &error);
  EXPECT_TRUE(context) << error;
  return context;
}

// The reader and the server, and what crossed between them.
struct Played {
  Played(const test::TlsPair& served, std::shared_ptr<const TlsContext> context, NetMode mode = NetMode::kRaw,
         const std::string& host = "127.0.0.1")
      : server(served),
        reader(ReaderPlan{}, PortUrl{mode, host, 4001, true}, kCodes, nullptr, [] { return false; },
               std::move(context)) {
    reader.Begin(now);
    reader.Connected(now);
  }

  // Both ways until nothing moves; the server answers a read request with
  // the factory record and greets an RFC 2217 client once its handshake is
  // done.
  void Pump() {
    for (int round = 0; round < 50; ++round) {
      std::vector<uint8_t> out;
      out.swap(reader.outgoing());
      if (!out.empty()) reader.Sent();
      if (firstSent.empty()) firstSent = out;
      server.Feed(out);
      const bool up = server.Handshake();
      if (up && !greeted) {
        greeted = true;
        if (greeting) server.WritePlain(std::string(greeting->begin(), greeting->end()));
      }
      if (up) {
        heard += server.ReadPlain();
        const ReadRequest request = BuildReadRequest();
        const std::vector<uint8_t> wire = Wire(request.data(), request.size());
        if (heard.find(std::string(wire.begin(), wire.end())) != std::string::npos && !answered) {
          answered = true;
          const SettingsReply reply = BuildSettingsReply(Factory());
          const std::vector<uint8_t> back = Wire(reply.data(), reply.size());
          server.WritePlain(std::string(back.begin(), back.end()));
        }
      }
      const std::vector<uint8_t> back = server.Take();
      std::size_t done = 0;
      while (done < back.size() && reader.phase() != NetReader::Phase::kDone) {
        const std::size_t n = std::min(back.size() - done, reader.Room());
        if (n == 0) break;
        reader.Received(back.data() + done, n, now);
        done += n;
      }
      reader.Tick(now);
      if (out.empty() && back.empty()) return;
    }
  }

  // Data bytes as the line carries them: 0xFF doubled in RFC 2217 mode.
  std::vector<uint8_t> Wire(const uint8_t* data, std::size_t length) const {
    std::vector<uint8_t> out;
    if (reader.url().mode == NetMode::kRaw) return std::vector<uint8_t>(data, data + length);
    TelnetClient::EscapeData(data, length, &out);
    return out;
  }

  MemoryTlsServer server;
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  NetReader reader;
  std::vector<uint8_t> firstSent;
  std::optional<std::vector<uint8_t>> greeting;
  bool greeted = false;
  bool answered = false;
  std::string heard;  // plain bytes the server got
};

TEST(NetReaderTlsTest, TheReadRunsInsideAVerifiedSession) {
  for (const NetMode mode : {NetMode::kRaw, NetMode::kRfc2217}) {
    SCOPED_TRACE(mode == NetMode::kRaw ? "raw" : "rfc2217");
    Played p(Certs().leaf(), Context(true), mode);
    if (mode == NetMode::kRfc2217) p.greeting = test::ComPortWelcome();
    EXPECT_EQ(p.reader.phase(), NetReader::Phase::kHandshake);
    p.Pump();
    // The first bytes on the wire are the client's hello, not the session.
    ASSERT_GE(p.firstSent.size(), 2u);
    EXPECT_EQ(p.firstSent[0], 0x16);
    EXPECT_EQ(p.firstSent[1], 0x03);
    ASSERT_EQ(p.reader.phase(), NetReader::Phase::kDone);
    EXPECT_TRUE(p.answered);
    EXPECT_EQ(p.reader.report().end, ReaderEnd::kRead) << ReportText(p.reader.report());
    ASSERT_TRUE(p.reader.report().before);
    EXPECT_EQ(*p.reader.report().before, Factory());
  }
}

TEST(NetReaderTlsTest, AFailedHandshakeIsAFailedOpenWithItsCause) {
  const std::string otherPin = TlsCertificates::PinText(Certs().leaf());
  const struct {
    const char* what;
    const test::TlsPair& served;
    bool withCa;
    const char* pin;
    const char* host;
    const char* cause;
  } cases[] = {
      {"self-signed", Certs().selfSigned(), true, nullptr, "127.0.0.1", u8"证书不受信任"},
      {"no trust at all", Certs().leaf(), false, nullptr, "127.0.0.1", u8"证书不受信任"},
      {"wrong name", Certs().wrongName(), true, nullptr, "localhost", u8"证书与地址不符"},
      {"expired", Certs().expired(), true, nullptr, "127.0.0.1", u8"证书已过期或尚未生效"},
      {"wrong pin", Certs().selfSigned(), false, otherPin.c_str(), "127.0.0.1", u8"证书与指定的指纹不符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Played p(c.served, Context(c.withCa, c.pin), NetMode::kRaw, c.host);
    p.Pump();
    ASSERT_EQ(p.reader.phase(), NetReader::Phase::kDone);
    EXPECT_EQ(p.reader.report().end, ReaderEnd::kLineFailed);
    const std::string text = ReportText(p.reader.report());
    EXPECT_EQ(text.rfind(u8"打开串口失败：", 0), 0u) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    EXPECT_FALSE(p.answered);
    EXPECT_EQ(p.heard, "");
  }
}

// Servers that are no TLS servers, and one that never finishes: nothing but
// the client's hello ever goes out.
TEST(NetReaderTlsTest, ServersThatDoNotSpeakTlsFailTheOpen) {
  const struct {
    const char* what;
    std::vector<uint8_t> reply;
    std::chrono::milliseconds later;
    const char* cause;
  } cases[] = {
      {"telnet greeting", test::ComPortWelcome(), std::chrono::milliseconds(0), u8"没有以 TLS 应答"},
      {"garbage", std::vector<uint8_t>(300, 0x00), std::chrono::milliseconds(0), u8"没有以 TLS 应答"},
      {"stalled handshake", {0x16, 0x03, 0x03, 0x00}, std::chrono::milliseconds(3000), u8"握手未在时限内完成"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetReader reader(ReaderPlan{}, PortUrl{NetMode::kRfc2217, "127.0.0.1", 4001, true}, kCodes, nullptr,
                     [] { return false; }, Context(true));
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    reader.Begin(now);
    reader.Connected(now);
    const std::vector<uint8_t> hello = reader.outgoing();
    reader.outgoing().clear();
    reader.Received(c.reply.data(), std::min(c.reply.size(), reader.Room()), now);
    now += c.later;
    reader.Tick(now);
    ASSERT_EQ(reader.phase(), NetReader::Phase::kDone);
    const std::string text = ReportText(reader.report());
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    ASSERT_GE(hello.size(), 1u);
    EXPECT_EQ(hello[0], 0x16);
    // Nothing after the hello but perhaps an alert record.
    const std::vector<uint8_t>& after = reader.outgoing();
    EXPECT_TRUE(after.empty() || after[0] == 0x15) << after.size();
  }
}

// A +tls URL without a trust (the engine could not make one) fails its
// open as a handshake would, at once: nothing is connected, nothing sent.
TEST(NetReaderTlsTest, WithoutTrustTheHandshakeFailsAtOnce) {
  NetReader reader(ReaderPlan{}, PortUrl{NetMode::kRaw, "127.0.0.1", 4001, true}, kCodes, nullptr,
                   [] { return false; }, nullptr);
  reader.Begin(Clock::time_point());
  reader.Connected(Clock::time_point());
  ASSERT_EQ(reader.phase(), NetReader::Phase::kDone);
  EXPECT_EQ(ReportText(reader.report()), u8"打开串口失败：与设备服务器的 TLS 握手失败。");
  EXPECT_TRUE(reader.outgoing().empty());
}

}  // namespace
}  // namespace veltrane::cli
