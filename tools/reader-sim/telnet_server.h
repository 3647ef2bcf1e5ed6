// The server's half of telnet with the COM-PORT option (RFC 2217), for the
// simulated reader's TCP ports: one per connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "serial/telnet_codec.h"

namespace veltrane {

// The server's half of telnet with COM-PORT: data for the line, and answers
// for the client. Enough for the simulator; it never starts a negotiation
// beyond offering COM-PORT.
class TelnetServerSide {
 public:
  // `purge` drops what the client sent that the reader has not taken yet.
  explicit TelnetServerSide(std::function<void()> purge) : purge_(std::move(purge)) {}

  // Data bytes for the wire: 0xFF doubled.
  static void Escape(const uint8_t* data, std::size_t length, std::vector<uint8_t>* out) {
    for (std::size_t i = 0; i < length; ++i) {
      out->push_back(data[i]);
      if (data[i] == telnet::kIac) out->push_back(telnet::kIac);
    }
  }

  std::vector<uint8_t> Greeting() const { return {telnet::kIac, telnet::kDo, telnet::kComPort, telnet::kIac, telnet::kWill, telnet::kBinary, telnet::kIac, telnet::kDo, telnet::kBinary}; }

  void Feed(const uint8_t* bytes, std::size_t length, std::vector<uint8_t>* data,
            std::vector<uint8_t>* replies) {
    for (std::size_t i = 0; i < length; ++i) {
      const uint8_t b = bytes[i];
      switch (state_) {
        case kData:
          if (b == telnet::kIac) state_ = kCommand; else data->push_back(b);
          break;
        case kCommand:
          if (b == telnet::kIac) {
            data->push_back(telnet::kIac);
            state_ = kData;
          } else if (b == telnet::kSb) {
            sb_.clear();
            state_ = kSub;
          } else if (b >= telnet::kWill && b <= telnet::kDont) {
            verb_ = b;
            state_ = kVerb;
          } else {
            state_ = kData;
          }
          break;
        case kVerb:
          Answer(verb_, b, replies);
          state_ = kData;
          break;
        case kSub:
          if (b == telnet::kIac) state_ = kSubIac; else if (sb_.size() < 64) sb_.push_back(b);
          break;
        case kSubIac:
          if (b == telnet::kSe) {
            Subnegotiation(replies);
            state_ = kData;
          } else {
            if (sb_.size() < 64) sb_.push_back(b);
            state_ = kSub;
          }
          break;
      }
    }
  }

 private:
  enum State { kData, kCommand, kVerb, kSub, kSubIac };

  void Answer(uint8_t verb, uint8_t option, std::vector<uint8_t>* replies) {
    const bool known = option == telnet::kBinary || option == telnet::kSuppressGoAhead || option == telnet::kComPort;
    // Answer each request once per option and direction, so no loop starts.
    const std::size_t slot = static_cast<std::size_t>(option) * 4 + (verb - telnet::kWill);
    if (answered_[slot]) return;
    answered_[slot] = true;
    uint8_t answer = 0;
    if (verb == telnet::kWill) answer = known ? telnet::kDo : telnet::kDont;
    if (verb == telnet::kWont) answer = telnet::kDont;
    if (verb == telnet::kDo) answer = known && option != telnet::kComPort ? telnet::kWill : telnet::kWont;
    if (verb == telnet::kDont) answer = telnet::kWont;
    if (verb == telnet::kWill && option == telnet::kComPort) return;  // offered DO at connect already
    replies->insert(replies->end(), {telnet::kIac, answer, option});
  }

  void Subnegotiation(std::vector<uint8_t>* replies) {
    if (sb_.size() < 2 || sb_[0] != telnet::kComPort) return;
    const uint8_t command = sb_[1];
    if (command == telnet::kPurgeData) {
      // The line's stale input is what a purge is for.
      if (purge_) purge_();
    }
    replies->insert(replies->end(), {telnet::kIac, telnet::kSb, telnet::kComPort, static_cast<uint8_t>(command + telnet::kServerOffset)});
    Escape(sb_.data() + 2, sb_.size() - 2, replies);
    replies->insert(replies->end(), {telnet::kIac, telnet::kSe});
  }

  std::function<void()> purge_;
  State state_ = kData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sb_;
  bool answered_[256 * 4] = {};
};

}  // namespace veltrane
