// One connection to a serial device server, without the socket: what goes
// out at connect, how data bytes are framed for the wire, what came in, and
// how far the line's negotiation is. Both platforms' network ports drive it,
// so raw and RFC 2217 behave the same on Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "serial/port_url.h"
#include "serial/telnet_codec.h"

namespace veltrane {

// Every byte the session holds has a limit, so that no server can grow our
// memory: data for the reader (kMaxData), answers to the server's options
// (TelnetClient::kMaxPendingReplies), the greeting and line settings (a
// hundred bytes, once). Received takes at most Room() bytes; the caller
// receives no more than that, or keeps the rest for a later call.
class NetSession {
 public:
  // Data bytes held until taken. A reader's whole exchange is under 40
  // bytes; the port takes what is held after every receive.
  static constexpr std::size_t kMaxData = 1024;
  // Bytes a server may send before the line is settled. ser2net's offers,
  // signature and acknowledgements are under 200 bytes, and a line at 38400
  // baud carries 11,520 bytes in the open's 3 s; beyond this the server is
  // flooding, and the open fails at once instead of at its limit.
  static constexpr std::size_t kMaxNegotiationBytes = 16384;

  enum class Negotiation {
    kWaiting,      // the server has not yet said enough
    kDone,         // the line is 38400 8N1 (or raw mode: nothing to do)
    kRefused,      // the server declined COM-PORT
    kWrongLine,    // the server set another line than asked
  };

  explicit NetSession(NetMode mode);

  NetMode mode() const { return mode_; }

  // Takes the bytes that should go to the server next (negotiation, answers
  // to its options, line settings); empty when there are none.
  std::vector<uint8_t> TakeOutgoing();

  // Bytes from the server, up to Room(): data bytes become readable once the
  // line is settled (before, they are what the line carried before anybody
  // asked, and are dropped, as the purge after the open would drop them).
  // Returns how many were taken.
  std::size_t Received(const uint8_t* bytes, std::size_t length);
  // How many bytes Received takes whole right now; 0 while the reader's
  // data or our answers are full.
  std::size_t Room() const;
  // Bytes held: data, answers and other telnet bytes not yet taken. Never
  // above kMaxData + TelnetClient::kMaxPendingReplies + the greeting and
  // line settings (kMaxHeld).
  std::size_t Held() const;
  static constexpr std::size_t kMaxHeld = kMaxData + TelnetClient::kMaxPendingReplies + 256;
  // The server sent more than kMaxNegotiationBytes before the line was
  // settled.
  bool Flooded() const { return negotiation_bytes_ > kMaxNegotiationBytes; }
  // Whether TakeOutgoing has bytes.
  bool HasOutgoing() const;
  bool HasData() const { return !data_.empty(); }
  // Moves up to `capacity` data bytes, oldest first, into `out`; how many.
  std::size_t TakeData(uint8_t* out, std::size_t capacity);
  void DropData() { data_.clear(); }

  // The wire form of data bytes.
  std::vector<uint8_t> Encode(const uint8_t* data, std::size_t length) const;
  // What purges the server's buffers; empty where there is nothing to purge
  // (raw mode, or a server without COM-PORT).
  std::vector<uint8_t> Purge() const;

  // Where the line's negotiation stands; once COM-PORT is accepted the line
  // settings are queued for TakeOutgoing. Acknowledgements of the modem
  // lines and flow control are never waited for: a server in front of a
  // pseudo-terminal cannot set them and never answers.
  Negotiation Progress();

 private:
  NetMode mode_;
  TelnetClient telnet_;
  std::vector<uint8_t> outgoing_;
  std::deque<uint8_t> data_;
  bool line_sent_ = false;
  // Progress() has said kDone: data bytes are kept from now on.
  bool settled_ = false;
  std::size_t negotiation_bytes_ = 0;
};

}  // namespace veltrane
