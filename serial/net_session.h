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

class NetSession {
 public:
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

  // Bytes from the server; data bytes become readable.
  void Received(const uint8_t* bytes, std::size_t length);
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
};

}  // namespace veltrane
