// The client's TLS stage against a TLS server living in the test, over
// memory: each way a server's certificate is judged, pins, servers that do
// not speak TLS, and the stage's limits under a flood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/tls_stage.h"
#include "tests/support/tls_fixture.h"

namespace veltrane {
namespace {

using test::MemoryTlsServer;
using test::TlsCertificates;
using test::TlsPair;

const TlsCertificates& Certs() {
  static const TlsCertificates certs;
  return certs;
}

std::shared_ptr<const TlsContext> Context(const TlsTrust& trust) {
  std::string error;
  auto context = TlsContext::Create(trust, &error);
  EXPECT_TRUE(context) << error;
  return context;
}

TlsTrust TrustCa() {
  TlsTrust trust;
  trust.caPem = {Certs().caPem()};
  trust.systemRoots = false;
  return trust;
}

// Hands every byte across both ways until neither side has anything more
// to say.
void Pump(TlsStage& client, MemoryTlsServer& server) {
  for (int round = 0; round < 20; ++round) {
    const std::vector<uint8_t> hello = client.TakeCipher();
    server.Feed(hello);
    server.Handshake();
    const std::vector<uint8_t> reply = server.Take();
    std::size_t done = 0;
    while (done < reply.size()) {
      const std::size_t taken = client.ReceivedCipher(reply.data() + done, reply.size() - done);
      if (taken == 0) break;
      done += taken;
    }
    if (hello.empty() && reply.empty()) return;
  }
}

std::string TakeAllPlain(TlsStage& client) {
  std::string text;
  uint8_t buffer[7];  // small, so that reads cross records
  for (std::size_t n; (n = client.TakePlain(buffer, sizeof buffer)) > 0;)
    text.append(reinterpret_cast<const char*>(buffer), n);
  return text;
}

struct VerdictCase {
  const char* name;
  const TlsPair& (TlsCertificates::*served)() const;
  const char* host;
  bool withCa;
  const TlsPair& (TlsCertificates::*pinned)() const;  // null: no pin
  TlsVerdict verdict;  // kNone: the handshake succeeds
};

const VerdictCase kVerdicts[] = {
    {"LeafByAddress", &TlsCertificates::leaf, "127.0.0.1", true, nullptr, TlsVerdict::kNone},
    {"LeafByIpv6Address", &TlsCertificates::leaf, "::1", true, nullptr, TlsVerdict::kNone},
    {"LeafByName", &TlsCertificates::leaf, "localhost", true, nullptr, TlsVerdict::kNone},
    {"LeafNameOtherCase", &TlsCertificates::leaf, "LocalHost", true, nullptr, TlsVerdict::kNone},
    {"NoTrustedIssuer", &TlsCertificates::leaf, "127.0.0.1", false, nullptr, TlsVerdict::kUntrustedIssuer},
    {"SelfSigned", &TlsCertificates::selfSigned, "127.0.0.1", true, nullptr, TlsVerdict::kUntrustedIssuer},
    {"OtherName", &TlsCertificates::wrongName, "localhost", true, nullptr, TlsVerdict::kNameMismatch},
    {"NoAddressInCertificate", &TlsCertificates::wrongName, "127.0.0.1", true, nullptr,
     TlsVerdict::kNameMismatch},
    {"OtherHost", &TlsCertificates::leaf, "reader.invalid", true, nullptr, TlsVerdict::kNameMismatch},
    {"Expired", &TlsCertificates::expired, "127.0.0.1", true, nullptr, TlsVerdict::kExpired},
    {"NotYetValid", &TlsCertificates::notYetValid, "127.0.0.1", true, nullptr, TlsVerdict::kNotYetValid},
    // A pin decides alone: the certificate it names passes whatever signs
    // it, and any other fails, even one the CA vouches for.
    {"PinnedSelfSigned", &TlsCertificates::selfSigned, "127.0.0.1", false, &TlsCertificates::selfSigned,
     TlsVerdict::kNone},
    {"PinnedOtherName", &TlsCertificates::wrongName, "127.0.0.1", false, &TlsCertificates::wrongName,
     TlsVerdict::kNone},
    {"PinOfAnother", &TlsCertificates::selfSigned, "127.0.0.1", false, &TlsCertificates::leaf,
     TlsVerdict::kPinMismatch},
    {"PinOfAnotherTrusted", &TlsCertificates::leaf, "127.0.0.1", true, &TlsCertificates::selfSigned,
     TlsVerdict::kPinMismatch},
};

class TlsVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(TlsVerdictTest, HandshakeEndsAsTheCertificateDeserves) {
  const VerdictCase& c = GetParam();
  TlsTrust trust;
  trust.systemRoots = false;
  if (c.withCa) trust.caPem = {Certs().caPem()};
  if (c.pinned) trust.pin = ParseTlsPin(TlsCertificates::PinText((Certs().*c.pinned)()));
  MemoryTlsServer server((Certs().*c.served)());
  TlsStage client(Context(trust), c.host);
  Pump(client, server);
  if (c.verdict == TlsVerdict::kNone) {
    ASSERT_EQ(client.state(), TlsStage::State::kReady) << client.detail();
    // The request goes out encrypted and the answer comes back.
    const std::string request = "\x21\x09\xff\xfa\x01";
    EXPECT_EQ(client.SendPlain(reinterpret_cast<const uint8_t*>(request.data()), request.size()), request.size());
    server.Feed(client.TakeCipher());
    EXPECT_EQ(server.ReadPlain(), request);
    server.WritePlain("reply bytes");
    const std::vector<uint8_t> reply = server.Take();
    EXPECT_EQ(client.ReceivedCipher(reply.data(), reply.size()), reply.size());
    EXPECT_EQ(TakeAllPlain(client), "reply bytes");
  } else {
    EXPECT_EQ(client.state(), TlsStage::State::kFailed);
    EXPECT_EQ(client.verdict(), c.verdict) << client.detail();
    uint8_t byte = 0x21;
    EXPECT_EQ(client.SendPlain(&byte, 1), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, TlsVerdictTest, ::testing::ValuesIn(kVerdicts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsStageTest, ServerNameIsSentForNamesOnly) {
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    MemoryTlsServer server(Certs().leaf());
    TlsStage client(Context(TrustCa()), host);
    Pump(client, server);
    ASSERT_EQ(client.state(), TlsStage::State::kReady) << host;
    EXPECT_EQ(server.ServerName(), host == "localhost" ? host : "");
  }
}

// What came right behind the server's last handshake message (a telnet
// greeting sent the moment the connection is up) is not lost.
TEST(TlsStageTest, DataRightBehindTheHandshakeIsKept) {
  MemoryTlsServer server(Certs().leaf());
  TlsStage client(Context(TrustCa()), "127.0.0.1");
  server.Feed(client.TakeCipher());
  server.Handshake();
  std::vector<uint8_t> flight = server.Take();
  for (int round = 0; round < 5 && client.state() == TlsStage::State::kHandshake; ++round) {
    client.ReceivedCipher(flight.data(), flight.size());
    server.Feed(client.TakeCipher());
    if (server.Handshake()) server.WritePlain("\xff\xfb\x03");
    flight = server.Take();
  }
  ASSERT_EQ(client.state(), TlsStage::State::kReady);
  client.ReceivedCipher(flight.data(), flight.size());
  EXPECT_EQ(TakeAllPlain(client), "\xff\xfb\x03");
}

TEST(TlsStageTest, OldProtocolVersionsAreRefused) {
  MemoryTlsServer server(Certs().leaf(), 0x0302);  // TLS 1.1 at most
  TlsStage client(Context(TrustCa()), "127.0.0.1");
  Pump(client, server);
  EXPECT_EQ(client.state(), TlsStage::State::kFailed);
  EXPECT_EQ(client.verdict(), TlsVerdict::kFailed);
}

// A server that answers the client's hello with anything but a TLS record.
TEST(TlsStageTest, ServersThatDoNotSpeakTls) {
  const struct {
    const char* name;
    std::string first;
    TlsVerdict verdict;
  } cases[] = {
      {"telnet greeting", std::string("\xff\xfb\x03\xff\xfd\x03", 6), TlsVerdict::kNotTls},
      {"text banner", "SSH-2.0-server\r\n", TlsVerdict::kNotTls},
      {"reader reply", std::string("\x1b\x09\x00\x1a", 4), TlsVerdict::kNotTls},
      {"handshake type, wrong version", std::string("\x16\x09\x00", 3), TlsVerdict::kNotTls},
      // Looks like a record and is garbage inside.
      {"garbage record", std::string("\x16\x03\x03\x00\x04\xde\xad\xbe\xef", 9), TlsVerdict::kFailed},
  };
  for (const auto& c : cases) {
    TlsStage client(Context(TrustCa()), "127.0.0.1");
    ASSERT_TRUE(client.HasCipher());  // the hello
    client.TakeCipher();
    // One byte at a time: the test must not depend on how reads split.
    for (const char byte : c.first) {
      const auto b = static_cast<uint8_t>(byte);
      if (client.ReceivedCipher(&b, 1) == 0) break;
    }
    EXPECT_EQ(client.state(), TlsStage::State::kFailed) << c.name;
    EXPECT_EQ(client.verdict(), c.verdict) << c.name;
    EXPECT_EQ(client.CipherRoom(), 0u) << c.name;
  }
}

// What a TLS 1.2 server sends first: its hello, then a certificate message
// holding `der` `copies` times, in records of `record` bytes, then a
// record of zeros as if it talked on.
std::vector<uint8_t> LargeServerFlight(const std::vector<uint8_t>& der, std::size_t copies, std::size_t record) {
  const auto append24 = [](std::vector<uint8_t>& to, std::size_t n) {
    to.insert(to.end(), {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  };
  // Version, random, no session id, an ECDHE-ECDSA suite, no compression,
  // the renegotiation and extended master secret extensions.
  std::vector<uint8_t> hello = {0x03, 0x03};
  for (uint8_t i = 1; i <= 32; ++i) hello.push_back(i);
  hello.insert(hello.end(), {0x00, 0xc0, 0x2b, 0x00, 0x00, 0x09, 0xff, 0x01, 0x00, 0x01, 0x00, 0x00, 0x17, 0x00, 0x00});
  std::vector<uint8_t> list;
  for (std::size_t i = 0; i < copies; ++i) {
    append24(list, der.size());
    list.insert(list.end(), der.begin(), der.end());
  }
  std::vector<uint8_t> messages = {0x02};
  append24(messages, hello.size());
  messages.insert(messages.end(), hello.begin(), hello.end());
  messages.push_back(0x0b);
  append24(messages, list.size() + 3);
  append24(messages, list.size());
  messages.insert(messages.end(), list.begin(), list.end());
  std::vector<uint8_t> stream;
  for (std::size_t at = 0; at < messages.size(); at += record) {
    const std::size_t n = std::min(record, messages.size() - at);
    stream.insert(stream.end(), {0x16, 0x03, 0x03, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    stream.insert(stream.end(), messages.begin() + static_cast<std::ptrdiff_t>(at),
                  messages.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  stream.insert(stream.end(), {0x16, 0x03, 0x03, 0x10, 0x00});
  stream.resize(stream.size() + 0x1000, 0x00);
  return stream;
}

// A server's handshake near its limit, with more bytes behind it: every
// byte within the limit reaches the library before the limit is judged, so
// the verdict is the same however the socket's reads cut the stream. A
// chain that ends within the limit is judged as a certificate; one that
// runs past it (the same in smaller records) is a flood.
TEST(TlsStageTest, VerdictNearTheHandshakeLimitDoesNotDependOnTheReads) {
  const std::vector<uint8_t>& der = Certs().selfSigned().certDer;
  const std::size_t copies = (TlsStage::kMaxHandshakeBytes - 200) / (der.size() + 3);
  const struct {
    std::size_t record;
    TlsVerdict verdict;
  } cases[] = {{16384, TlsVerdict::kUntrustedIssuer}, {256, TlsVerdict::kFailed}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> stream = LargeServerFlight(der, copies, c.record);
    ASSERT_GT(stream.size(), TlsStage::kMaxHandshakeBytes);
    for (const std::size_t read : {std::size_t{0}, std::size_t{4096}, std::size_t{7}}) {  // 0: all there is
      TlsStage client(Context(TrustCa()), "127.0.0.1");
      client.TakeCipher();
      for (std::size_t at = 0; at < stream.size();) {
        const std::size_t offered = read ? std::min(read, stream.size() - at) : stream.size() - at;
        const std::size_t n = client.ReceivedCipher(stream.data() + at, offered);
        if (n == 0) break;
        at += n;
      }
      EXPECT_EQ(client.state(), TlsStage::State::kFailed) << c.record << "-byte records, reads of " << read;
      EXPECT_EQ(client.verdict(), c.verdict) << c.record << "-byte records, reads of " << read << ": " << client.detail();
    }
  }
}

TEST(TlsStageTest, TrustWithoutCertificatesIsRefused) {
  TlsTrust trust;
  trust.systemRoots = false;
  trust.caPem = {"not a certificate"};
  std::string error;
  EXPECT_FALSE(TlsContext::Create(trust, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(PemHasCertificate("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
  EXPECT_TRUE(PemHasCertificate("comment line\n" + Certs().caPem() + Certs().leaf().certPem));
}

// A server that never stops sending: while nobody reads, the stage takes
// what its buffers and the library's one record hold and no more, and
// everything in order once read.
TEST(TlsStageTest, ReceivedBytesAreBoundedUntilRead) {
  MemoryTlsServer server(Certs().leaf());
  TlsStage client(Context(TrustCa()), "127.0.0.1");
  Pump(client, server);
  ASSERT_EQ(client.state(), TlsStage::State::kReady);
  std::string sent;
  for (int i = 0; sent.size() < 200000; ++i) sent += std::to_string(i) + ",";
  server.WritePlain(sent);
  const std::vector<uint8_t> flood = server.Take();
  std::size_t taken = 0;
  while (taken < flood.size()) {
    const std::size_t n = client.ReceivedCipher(flood.data() + taken, flood.size() - taken);
    if (n == 0) break;
    taken += n;
  }
  EXPECT_LE(taken, 2 * TlsStage::kMaxCipherIn + TlsStage::kMaxPlain);
  EXPECT_EQ(client.CipherRoom(), 0u);
  EXPECT_TRUE(client.HasPlain());
  std::string got;
  for (int round = 0; round < 10000 && taken < flood.size(); ++round) {
    got += TakeAllPlain(client);
    taken += client.ReceivedCipher(flood.data() + taken, flood.size() - taken);
  }
  got += TakeAllPlain(client);
  EXPECT_EQ(got, sent);
}

// The other way: a server that reads nothing. The stage refuses more plain
// bytes once its ciphertext for the server is full.
TEST(TlsStageTest, CiphertextForTheServerIsBounded) {
  MemoryTlsServer server(Certs().leaf());
  TlsStage client(Context(TrustCa()), "127.0.0.1");
  Pump(client, server);
  ASSERT_EQ(client.state(), TlsStage::State::kReady);
  const std::vector<uint8_t> block(100000, 0x5a);
  std::size_t accepted = 0;
  for (int round = 0; round < 1000; ++round) {
    const std::size_t n = client.SendPlain(block.data(), block.size());
    if (n == 0) break;
    EXPECT_LE(n, TlsStage::kMaxPlainWrite);
    accepted += n;
  }
  EXPECT_LT(accepted, TlsStage::kMaxCipherOut + TlsStage::kMaxPlainWrite);
  const std::vector<uint8_t> out = client.TakeCipher();
  EXPECT_LT(out.size(), TlsStage::kMaxCipherOut + TlsStage::kMaxPlainWrite + 256);
  server.Feed(out);
  EXPECT_EQ(server.ReadPlain().size(), accepted);
  EXPECT_GT(client.SendPlain(block.data(), block.size()), 0u);  // room again
}

// A server that makes the client answer (key updates) while the client's
// answers are not sent: decrypting stops once they fill the output, and
// goes on, nothing lost, once they are taken.
TEST(TlsStageTest, AnswersToTheServerHoldBackDecryptingWithinTheBound) {
  MemoryTlsServer server(Certs().leaf());
  TlsStage client(Context(TrustCa()), "127.0.0.1");
  Pump(client, server);
  ASSERT_EQ(client.state(), TlsStage::State::kReady);
  std::string sent;
  std::vector<uint8_t> flood;
  for (int i = 0; i < 2000; ++i) {
    server.RequestKeyUpdate();
    const std::string piece = std::to_string(i) + ";";
    server.WritePlain(piece);
    sent += piece;
    const std::vector<uint8_t> more = server.Take();
    flood.insert(flood.end(), more.begin(), more.end());
  }
  std::size_t taken = 0;
  std::string got;
  std::size_t answered = 0;
  std::size_t most = 0;  // the largest output the client held
  for (int round = 0; round < 100000 && got.size() < sent.size(); ++round) {
    if (taken < flood.size()) taken += client.ReceivedCipher(flood.data() + taken, flood.size() - taken);
    got += TakeAllPlain(client);
    if (round % 50 == 49) {
      const std::vector<uint8_t> answers = client.TakeCipher();
      EXPECT_LT(answers.size(), TlsStage::kMaxCipherOut + 512);
      most = std::max(most, answers.size());
      answered += answers.size();
      server.Feed(answers);
      server.ReadPlain();
    }
  }
  EXPECT_EQ(got, sent);
  EXPECT_GE(most, TlsStage::kMaxCipherOut);  // the output did fill, and held decrypting back
  EXPECT_GT(answered, TlsStage::kMaxCipherOut);
  EXPECT_EQ(client.state(), TlsStage::State::kReady);
}

TEST(TlsStageTest, ServerClosingTheSessionIsSeen) {
  MemoryTlsServer server(Certs().leaf());
  TlsStage client(Context(TrustCa()), "127.0.0.1");
  Pump(client, server);
  ASSERT_EQ(client.state(), TlsStage::State::kReady);
  server.WritePlain("last");
  server.Close();
  const std::vector<uint8_t> bytes = server.Take();
  client.ReceivedCipher(bytes.data(), bytes.size());
  EXPECT_EQ(TakeAllPlain(client), "last");
  EXPECT_EQ(client.state(), TlsStage::State::kClosed);
}

TEST(TlsPinTest, PinTexts) {
  const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  std::string colons;
  for (std::size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
  const auto pin = ParseTlsPin("sha256:" + hex);
  ASSERT_TRUE(pin);
  EXPECT_EQ((*pin)[0], 0x00);
  EXPECT_EQ((*pin)[10], 0xaa);
  EXPECT_EQ((*pin)[31], 0xff);
  EXPECT_EQ(ParseTlsPin("SHA256:" + colons), pin);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ParseTlsPin("sha256:" + upper), pin);
  for (const std::string& bad : std::vector<std::string>{hex, "sha1:" + hex, "sha256:" + hex.substr(2), "sha256:" + hex + "00",
                                "sha256:" + hex.substr(1) + "g", "sha256::" + hex, "sha256:" + hex + ":",
                                std::string("sha256:0:0112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"),
                                "sha256:" + hex.substr(0, 2) + "::" + hex.substr(2), " sha256:" + hex,
                                "sha256:" + hex + " "}) {
    EXPECT_FALSE(ParseTlsPin(bad)) << bad;
  }
}

}  // namespace
}  // namespace veltrane
