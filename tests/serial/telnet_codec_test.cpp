// The telnet COM-PORT client as a byte codec, and the URLs that name a
// device server: what goes out, what a server's stream decodes to.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "serial/net_session.h"
#include "serial/port_url.h"
#include "serial/telnet_codec.h"

namespace veltrane {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

// Feeds the whole chunk in one call and returns only the data bytes the client passed through; the
// count Feed returns and any replies it queued are not looked at here.
Bytes Decode(TelnetClient& client, const Bytes& in) {
  std::deque<uint8_t> data;
  client.Feed(in.data(), in.size(), &data);
  return Bytes(data.begin(), data.end());
}

// ParsePortUrl is checked against a table of accepted and refused texts, then IsPortUrl is checked
// on its own.
TEST(PortUrl, ParsesWhatPeopleTypeAndRefusesTheRest) {
  struct Case {
    std::string text;
    bool valid;
    NetMode mode;
    std::string host;
    uint16_t port;
    // Defaults to false, so rows for the plain schemes need not state it.
    bool tls = false;
  };
  // Scheme case does not matter, a bracketed IPv6 host comes back without its brackets, and one
  // trailing slash passes while any path is refused. Ports must lie in 1 to 65535, so 0 and 65536
  // fail. Refused rows carry zeroed fields that are never compared.
  const Case cases[] = {
      {"tcp://10.0.0.5:4001", true, NetMode::kRaw, "10.0.0.5", 4001},
      {"RFC2217://gate-3.site.example:4001/", true, NetMode::kRfc2217, "gate-3.site.example", 4001},
      {"rfc2217://[::1]:65535", true, NetMode::kRfc2217, "::1", 65535},
      {"tcp+tls://10.0.0.5:4001", true, NetMode::kRaw, "10.0.0.5", 4001, true},
      {"RFC2217+TLS://[::1]:4001/", true, NetMode::kRfc2217, "::1", 4001, true},
      {"rfc2217+tls://gate-3:4001", true, NetMode::kRfc2217, "gate-3", 4001, true},
      {"tls://10.0.0.5:4001", false, {}, {}, 0},
      {"tcp+ssl://10.0.0.5:4001", false, {}, {}, 0},
      {"rfc2217+tls://10.0.0.5", false, {}, {}, 0},
      {"tcp://10.0.0.5", false, {}, {}, 0},
      {"tcp://10.0.0.5:0", false, {}, {}, 0},
      {"tcp://10.0.0.5:65536", false, {}, {}, 0},
      {"tcp://10.0.0.5:40x1", false, {}, {}, 0},
      {"tcp://:4001", false, {}, {}, 0},
      {"tcp://a b:4001", false, {}, {}, 0},
      {"tcp://10.0.0.5:4001/path", false, {}, {}, 0},
      {"tcp://[::1:4001", false, {}, {}, 0},
      {"telnet://10.0.0.5:23", false, {}, {}, 0},
      {"/dev/ttyUSB0", false, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = ParsePortUrl(c.text);
    // ASSERT rather than EXPECT, so a wrong validity ends this case before the optional is
    // dereferenced below.
    ASSERT_EQ(url.has_value(), c.valid);
    if (!url) continue;
    EXPECT_EQ(url->mode, c.mode);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->tls, c.tls);
  }
  EXPECT_TRUE(IsPortUrl("tcp://nonsense"));
  EXPECT_TRUE(IsPortUrl("rfc2217+tls://nonsense"));  // never taken for a device path
  EXPECT_FALSE(IsPortUrl("/dev/pts/3"));
}

TEST(TelnetClient, DataBytesComeOutOfTheServersStream) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes data;
  };
  // Every row's output is its input minus telnet framing. IAC IAC yields a single 0xFF, an escaped
  // 0xFF inside a subnegotiation does not end it, and a command arriving mid-subnegotiation closes
  // it so the following 0x33 is data again.
  const Case cases[] = {
      {"plain data", {0x4E, 0x1A, 0xFA}, {0x4E, 0x1A, 0xFA}},
      {"doubled 0xFF is one data byte", {0x21, kIac, kIac, 0xFA}, {0x21, 0xFF, 0xFA}},
      {"commands between data bytes vanish",
       {0x4E, kIac, 241 /*NOP*/, 0x1A, kIac, kWill, kSuppressGoAhead, 0xFA},
       {0x4E, 0x1A, 0xFA}},
      {"a notification with an escaped 0xFF inside",
       {0x01, kIac, kSb, kComPort, 107, kIac, kIac, kIac, kSe, 0x02},
       {0x01, 0x02}},
      {"a command ends an unfinished subnegotiation",
       {kIac, kSb, kComPort, 106, 0x10, kIac, kDo, kBinary, 0x33},
       {0x33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetClient client;
    EXPECT_EQ(Decode(client, c.in), c.data);
    // Split at every point: the state survives between chunks.
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
      // For the doubled-0xFF row, a cut at 2 leaves the client holding a lone IAC. The second
      // chunk's leading IAC must then be read as the escaped data byte, not as a new command.
      TelnetClient split;
      Bytes out = Decode(split, Bytes(c.in.begin(), c.in.begin() + cut));
      const Bytes rest = Decode(split, Bytes(c.in.begin() + cut, c.in.end()));
      out.insert(out.end(), rest.begin(), rest.end());
      EXPECT_EQ(out, c.data) << "cut at " << cut;
    }
  }
}

// EscapeData doubles each 0xFF and copies every other byte, so nine request bytes with one 0xFF
// become ten.
TEST(TelnetClient, EscapesEvery0xFFOfARequest) {
  const Bytes read = {0x21, 0x09, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D};
  Bytes out;
  TelnetClient::EscapeData(read.data(), read.size(), &out);
  EXPECT_EQ(out, (Bytes{0x21, 0x09, 0xFF, 0xFF, 0xFA, 0x01, 0x27, 0x00, 0x0B, 0x0D}));
}

// Replies are sent only when an option's state actually changes, which keeps two agreeing peers
// from answering each other forever.
TEST(TelnetClient, AnswersOnlyWhatChangesAnOptionSoNothingLoops) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes replies;
  };
  const Case cases[] = {
      // Accepted after being asked for in the greeting: no answer.
      {"the server agrees to what we asked", {kIac, kDo, kComPort, kIac, kWill, kBinary}, {}},
      {"echo is refused, once per offer", {kIac, kWill, kEcho}, {kIac, kDont, kEcho}},
      {"an unknown option we should perform", {kIac, kDo, 24}, {kIac, kWont, 24}},
      {"a repeated DO changes nothing", {kIac, kDo, kComPort, kIac, kDo, kComPort}, {}},
      {"an option switched off is acknowledged", {kIac, kWill, kBinary, kIac, kWont, kBinary},
       {kIac, kDont, kBinary}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetClient client;
    // Greeting first, so COM-PORT and binary count as already requested. The empty rows show that
    // the greeting's own bytes are not returned by TakeReplies.
    client.Greeting();
    Decode(client, c.in);
    EXPECT_EQ(client.TakeReplies(), c.replies);
  }
}

// A server that floods option requests is read only as far as our answers
// have room: they never grow past their limit, and none is dropped.
TEST(TelnetClient, AFloodOfNegotiationIsTakenOnlyAsFarAsItsAnswersHaveRoom) {
  // Each WILL ECHO is answered with a three-byte DONT ECHO, so the answers in bytes must total the
  // 30000 flood bytes.
  TelnetClient client;
  Bytes flood;
  for (int i = 0; i < 10000; ++i) flood.insert(flood.end(), {kIac, kWill, kEcho});
  std::deque<uint8_t> data;
  std::size_t at = 0, answered = 0;
  while (at < flood.size()) {
    // Feed takes at least what Room reported and never zero bytes, so the loop always advances.
    // Draining the replies each pass is what frees room for the next Feed.
    const std::size_t room = client.Room();
    const std::size_t taken = client.Feed(flood.data() + at, flood.size() - at, &data);
    ASSERT_GE(taken, std::min(room, flood.size() - at));
    ASSERT_GT(taken, 0u);
    EXPECT_LE(client.PendingReplies(), TelnetClient::kMaxPendingReplies);
    at += taken;
    answered += client.TakeReplies().size();
  }
  EXPECT_EQ(answered, flood.size());  // DONT ECHO for every WILL ECHO
  EXPECT_TRUE(data.empty());
}

// What a session holds for the reader has a limit too: it takes no more
// than its room, and the rest waits with the caller.
TEST(NetSession, HoldsNoMoreDataThanItsLimit) {
  // A raw session has no negotiation, so only the data limit is exercised here.
  NetSession session(NetMode::kRaw);
  const Bytes flood(3 * NetSession::kMaxData, 0x55);
  EXPECT_EQ(session.Room(), NetSession::kMaxData);
  // Received returns how many bytes it kept: kMaxData out of the three times kMaxData offered,
  // leaving no room.
  EXPECT_EQ(session.Received(flood.data(), flood.size()), NetSession::kMaxData);
  EXPECT_EQ(session.Room(), 0u);
  EXPECT_EQ(session.Held(), NetSession::kMaxData);
  Bytes out(100);
  // Taking 100 held bytes frees exactly 100 bytes of room.
  EXPECT_EQ(session.TakeData(out.data(), out.size()), 100u);
  EXPECT_EQ(session.Room(), 100u);
}

// The server's side of a negotiation, as ser2net answers.
Bytes ServerAck(uint8_t command, Bytes value) {
  Bytes out;
  for (const uint8_t b : {kIac, kSb, kComPort, static_cast<uint8_t>(command + kServerOffset)})
    out.push_back(b);
  for (const uint8_t b : value) out.push_back(b);
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

TEST(NetSession, SetsTheLineOnceComPortIsAcceptedAndWaitsForItsFourSettingsOnly) {
  NetSession session(NetMode::kRfc2217);
  // The greeting opens with IAC WILL COM-PORT. Its remaining bytes are not checked.
  const Bytes greeting = session.TakeOutgoing();
  EXPECT_EQ(Bytes(greeting.begin(), greeting.begin() + 3), (Bytes{kIac, kWill, kComPort}));
  EXPECT_EQ(session.Progress(), NetSession::Negotiation::kWaiting);
  EXPECT_TRUE(session.TakeOutgoing().empty());  // nothing set before the server agrees

  const Bytes accept = {kIac, kDo, kComPort};
  session.Received(accept.data(), accept.size());
  EXPECT_EQ(session.Progress(), NetSession::Negotiation::kWaiting);
  const Bytes line = session.TakeOutgoing();
  // The baud rate goes out as four big-endian bytes: 0x00009600 is 38400.
  const Bytes baud = {kIac, kSb, kComPort, kSetBaudRate, 0x00, 0x00, 0x96, 0x00, kIac, kSe};
  ASSERT_GE(line.size(), baud.size());
  EXPECT_EQ(Bytes(line.begin(), line.begin() + baud.size()), baud);
  // DTR and RTS on are asked for, but never waited for.
  const Bytes rts = {kIac, kSb, kComPort, kSetControl, kControlRtsOn, kIac, kSe};
  EXPECT_NE(std::search(line.begin(), line.end(), rts.begin(), rts.end()), line.end());

  Bytes acks;
  for (const Bytes& a : {ServerAck(kSetBaudRate, {0, 0, 0x96, 0}), ServerAck(kSetDataSize, {8}),
                         ServerAck(kSetParity, {1})})
    for (const uint8_t b : a) acks.push_back(b);
  // Three of the four settings acknowledged still leaves the session waiting; only the stop-size
  // ack completes it.
  session.Received(acks.data(), acks.size());
  EXPECT_EQ(session.Progress(), NetSession::Negotiation::kWaiting);
  const Bytes stop = ServerAck(kSetStopSize, {1});
  session.Received(stop.data(), stop.size());
  EXPECT_EQ(session.Progress(), NetSession::Negotiation::kDone);
  EXPECT_FALSE(session.HasData());
  // Once negotiation is done, Purge yields a request to purge both directions. A refused session
  // returns nothing from Purge, as the next test shows.
  EXPECT_EQ(session.Purge(), (Bytes{kIac, kSb, kComPort, kPurgeData, kPurgeBoth, kIac, kSe}));
}

TEST(NetSession, ARefusalOrAnotherLineIsAFailedNegotiation) {
  {
    NetSession session(NetMode::kRfc2217);
    const Bytes refuse = {kIac, kDont, kComPort};
    session.Received(refuse.data(), refuse.size());
    EXPECT_EQ(session.Progress(), NetSession::Negotiation::kRefused);
    EXPECT_TRUE(session.Purge().empty());
  }
  {
    NetSession session(NetMode::kRfc2217);
    Bytes in = {kIac, kDo, kComPort};
    session.Received(in.data(), in.size());
    // Progress is polled once between the accept and the acks; its result is not checked here.
    session.Progress();
    in.clear();
    // 9600: the server kept its own speed.
    for (const Bytes& a : {ServerAck(kSetBaudRate, {0, 0, 0x25, 0x80}), ServerAck(kSetDataSize, {8}),
                           ServerAck(kSetParity, {1}), ServerAck(kSetStopSize, {1})})
      for (const uint8_t b : a) in.push_back(b);
    session.Received(in.data(), in.size());
    // The acks match what was asked except the baud rate, and that one difference makes the
    // outcome kWrongLine.
    EXPECT_EQ(session.Progress(), NetSession::Negotiation::kWrongLine);
  }
}

TEST(NetSession, RawModeCarriesBytesUntouched) {
  // Raw mode sends no greeting and counts as done from the start.
  NetSession session(NetMode::kRaw);
  EXPECT_TRUE(session.TakeOutgoing().empty());
  EXPECT_EQ(session.Progress(), NetSession::Negotiation::kDone);
  const Bytes frame = {0x21, 0x09, 0xFF, 0xFA, 0xFF};
  // Unlike EscapeData, Encode in raw mode leaves each 0xFF single.
  EXPECT_EQ(session.Encode(frame.data(), frame.size()), frame);
  session.Received(frame.data(), frame.size());
  // Taken in two pieces: the first as many as asked for, the rest after.
  Bytes got(3);
  // TakeData returns how many bytes it copied. Asking for 5 with only 2 left yields 2, which the
  // resize to 5 then trims to the frame.
  ASSERT_EQ(session.TakeData(got.data(), 3), 3u);
  got.resize(8);
  EXPECT_EQ(session.TakeData(got.data() + 3, 5), 2u);
  got.resize(5);
  EXPECT_EQ(got, frame);
  EXPECT_FALSE(session.HasData());
  EXPECT_TRUE(session.Purge().empty());
}

}  // namespace
}  // namespace veltrane
