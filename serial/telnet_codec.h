// The client side of telnet with the COM-PORT option (RFC 854/855, 1143,
// 2217), as a pure byte codec: what to send to set the server's line and
// purge it, how data bytes are escaped, and what the server's stream holds
// (data, option negotiation, line-setting acknowledgements). No sockets,
// no clocks: the network port drives it and decides how long to wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace veltrane {

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// COM-PORT commands from the client; the server answers with 100 added.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

constexpr uint8_t kParityNone = 1;
constexpr uint8_t kStopBitsOne = 1;
constexpr uint8_t kControlNoFlowOut = 1;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kControlNoFlowIn = 14;
constexpr uint8_t kPurgeBoth = 3;
}  // namespace telnet

// The line the reader needs: 38400 baud, 8 data bits, no parity, 1 stop bit.
struct SerialLine {
  uint32_t baud = 38400;
  uint8_t dataSize = 8;
  uint8_t parity = telnet::kParityNone;
  uint8_t stopSize = telnet::kStopBitsOne;
};

// What the server said it set the line to; empty until it said so.
struct LineAcknowledged {
  std::optional<uint32_t> baud;
  std::optional<uint8_t> dataSize;
  std::optional<uint8_t> parity;
  std::optional<uint8_t> stopSize;
};

class TelnetClient {
 public:
  // Most answer bytes held until TakeReplies: a server that floods option
  // requests without reading our answers must not grow our memory, and an
  // answer is never dropped, so Feed stops taking bytes while this is
  // reached (see Room). A real server asks for a handful of options: ser2net
  // sends seven, whose answers are 21 bytes.
  static constexpr std::size_t kMaxPendingReplies = 512;
  // Longest subnegotiation kept; longer ones are skipped whole.
  static constexpr std::size_t kMaxSubnegotiation = 64;

  TelnetClient();

  // Offers COM-PORT and asks for binary transmission and no go-aheads both
  // ways, so that no byte of a frame means anything to telnet but 0xFF.
  std::vector<uint8_t> Greeting();
  // Sets the line and the modem lines as the local port sets them: DTR and
  // RTS on, no flow control. Send once the server accepted COM-PORT.
  static std::vector<uint8_t> LineSettings(const SerialLine& line = {});
  // Purges the server's buffers both ways.
  static std::vector<uint8_t> PurgeCommand();
  // Appends data bytes with every 0xFF doubled.
  static void EscapeData(const uint8_t* data, std::size_t length, std::vector<uint8_t>* out);

  // Decodes bytes from the server: data bytes go to *data, in order (at most
  // one per byte taken); answers the negotiation needs wait in
  // TakeReplies(). Takes bytes while the answers have room and returns how
  // many it took: the caller keeps the rest until TakeReplies made room.
  std::size_t Feed(const uint8_t* bytes, std::size_t length, std::deque<uint8_t>* data);
  std::vector<uint8_t> TakeReplies();
  // How many bytes Feed takes whole right now: one byte can complete a
  // command that asks for a 3-byte answer.
  std::size_t Room() const;
  // Answer bytes waiting for TakeReplies.
  std::size_t PendingReplies() const { return replies_.size(); }

  bool ComPortAccepted() const { return us_[telnet::kComPort] == kYes; }
  // We offered COM-PORT and the server declined.
  bool ComPortRefused() const { return offered_com_port_ && us_[telnet::kComPort] == kNo; }
  const LineAcknowledged& acknowledged() const { return acknowledged_; }

 private:
  enum OptionState : uint8_t { kNo, kYes, kWantYes };
  enum ParseState { kData, kCommand, kVerb, kSubnegotiation, kSubnegotiationIac };

  void OnCommand(uint8_t command);
  void OnVerb(uint8_t verb, uint8_t option);
  void OnSubnegotiation();
  void Reply(uint8_t verb, uint8_t option);

  ParseState state_ = kData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sb_;
  bool sb_overflow_ = false;
  std::array<OptionState, 256> us_{};   // options we perform
  std::array<OptionState, 256> him_{};  // options the server performs
  bool offered_com_port_ = false;
  std::vector<uint8_t> replies_;
  LineAcknowledged acknowledged_;
};

}  // namespace veltrane
