#include "serial/telnet_codec.h"

namespace veltrane {

using namespace telnet;

namespace {

bool WeAccept(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// The server may transmit binary and without go-aheads; its echo would
// send our requests back to us as if the reader had answered them.
bool ServerMayPerform(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

void AppendSubnegotiation(uint8_t command, const std::vector<uint8_t>& value,
                          std::vector<uint8_t>* out) {
  const uint8_t head[] = {kIac, kSb, kComPort, command};
  out->insert(out->end(), head, head + sizeof head);
  TelnetClient::EscapeData(value.data(), value.size(), out);
  out->push_back(kIac);
  out->push_back(kSe);
}

}  // namespace

TelnetClient::TelnetClient() {
  us_.fill(kNo);
  him_.fill(kNo);
}

std::vector<uint8_t> TelnetClient::Greeting() {
  std::vector<uint8_t> out;
  const auto ask = [&](uint8_t verb, uint8_t option) {
    out.insert(out.end(), {kIac, verb, option});
    (verb == kWill ? us_ : him_)[option] = kWantYes;
  };
  ask(kWill, kComPort);
  offered_com_port_ = true;
  ask(kWill, kBinary);
  ask(kDo, kBinary);
  ask(kWill, kSuppressGoAhead);
  ask(kDo, kSuppressGoAhead);
  return out;
}

std::vector<uint8_t> TelnetClient::LineSettings(const SerialLine& line) {
  std::vector<uint8_t> out;
  AppendSubnegotiation(kSetBaudRate,
                       {static_cast<uint8_t>(line.baud >> 24), static_cast<uint8_t>(line.baud >> 16),
                        static_cast<uint8_t>(line.baud >> 8), static_cast<uint8_t>(line.baud)},
                       &out);
  AppendSubnegotiation(kSetDataSize, {line.dataSize}, &out);
  AppendSubnegotiation(kSetParity, {line.parity}, &out);
  AppendSubnegotiation(kSetStopSize, {line.stopSize}, &out);
  for (const uint8_t control : {kControlNoFlowOut, kControlNoFlowIn, kControlDtrOn, kControlRtsOn})
    AppendSubnegotiation(kSetControl, {control}, &out);
  return out;
}

std::vector<uint8_t> TelnetClient::PurgeCommand() {
  std::vector<uint8_t> out;
  AppendSubnegotiation(kPurgeData, {kPurgeBoth}, &out);
  return out;
}

void TelnetClient::EscapeData(const uint8_t* data, std::size_t length, std::vector<uint8_t>* out) {
  for (std::size_t i = 0; i < length; ++i) {
    out->push_back(data[i]);
    if (data[i] == kIac) out->push_back(kIac);
  }
}

std::size_t TelnetClient::Room() const {
  const std::size_t free = kMaxPendingReplies - replies_.size();
  // Up to three answer bytes for the next byte, then one a byte after it.
  return free < 3 ? 0 : free - 2;
}

std::size_t TelnetClient::Feed(const uint8_t* bytes, std::size_t length, std::deque<uint8_t>* data) {
  std::size_t i = 0;
  for (; i < length; ++i) {
    // Only a byte that completes a verb answers; it waits while there would
    // be no room for its answer.
    if (state_ == kVerb && replies_.size() + 3 > kMaxPendingReplies) break;
    const uint8_t b = bytes[i];
    switch (state_) {
      case kData:
        if (b == kIac) {
          state_ = kCommand;
        } else {
          data->push_back(b);
        }
        break;
      case kCommand:
        OnCommand(b);
        if (state_ == kCommand) state_ = kData;
        if (b == kIac) data->push_back(kIac);
        break;
      case kVerb:
        OnVerb(verb_, b);
        state_ = kData;
        break;
      case kSubnegotiation:
        if (b == kIac) {
          state_ = kSubnegotiationIac;
        } else if (sb_.size() < kMaxSubnegotiation) {
          sb_.push_back(b);
        } else {
          sb_overflow_ = true;
        }
        break;
      case kSubnegotiationIac:
        if (b == kIac) {
          state_ = kSubnegotiation;
          if (sb_.size() < kMaxSubnegotiation) {
            sb_.push_back(kIac);
          } else {
            sb_overflow_ = true;
          }
        } else if (b == kSe) {
          if (!sb_overflow_) OnSubnegotiation();
          state_ = kData;
        } else {
          // A command inside a subnegotiation ends it unfinished; the
          // command itself still counts.
          state_ = kCommand;
          OnCommand(b);
          if (state_ == kCommand) state_ = kData;
        }
        break;
    }
  }
  return i;
}

void TelnetClient::OnCommand(uint8_t command) {
  switch (command) {
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = command;
      state_ = kVerb;
      break;
    case kSb:
      sb_.clear();
      sb_overflow_ = false;
      state_ = kSubnegotiation;
      break;
    default:
      // IAC IAC is a data byte (the caller keeps it); NOP, GA, AYT, BRK and
      // the rest carry nothing for a serial line.
      break;
  }
}

void TelnetClient::OnVerb(uint8_t verb, uint8_t option) {
  // RFC 1143: answer only what changes an option's state, so that two
  // sides that disagree never loop.
  switch (verb) {
    case kWill:
      if (him_[option] == kNo) {
        if (ServerMayPerform(option)) {
          him_[option] = kYes;
          Reply(kDo, option);
        } else {
          Reply(kDont, option);
        }
      } else {
        him_[option] = kYes;
      }
      break;
    case kWont:
      if (him_[option] == kYes) Reply(kDont, option);
      him_[option] = kNo;
      break;
    case kDo:
      if (us_[option] == kNo) {
        if (WeAccept(option)) {
          us_[option] = kYes;
          Reply(kWill, option);
        } else {
          Reply(kWont, option);
        }
      } else {
        us_[option] = kYes;
      }
      break;
    case kDont:
      if (us_[option] == kYes) Reply(kWont, option);
      us_[option] = kNo;
      break;
    default:
      break;
  }
}

void TelnetClient::OnSubnegotiation() {
  if (sb_.size() < 3 || sb_[0] != kComPort) return;
  const uint8_t command = sb_[1];
  const std::size_t size = sb_.size() - 2;
  const uint8_t* value = sb_.data() + 2;
  switch (command) {
    case kServerOffset + kSetBaudRate:
      if (size == 4) {
        acknowledged_.baud = static_cast<uint32_t>(value[0]) << 24 |
                             static_cast<uint32_t>(value[1]) << 16 |
                             static_cast<uint32_t>(value[2]) << 8 | value[3];
      }
      break;
    case kServerOffset + kSetDataSize:
      acknowledged_.dataSize = value[0];
      break;
    case kServerOffset + kSetParity:
      acknowledged_.parity = value[0];
      break;
    case kServerOffset + kSetStopSize:
      acknowledged_.stopSize = value[0];
      break;
    default:
      // Control and purge acknowledgements, line and modem state
      // notifications: nothing waits for them.
      break;
  }
}

void TelnetClient::Reply(uint8_t verb, uint8_t option) {
  // Feed takes no verb's last byte without room for its answer.
  replies_.insert(replies_.end(), {kIac, verb, option});
}

std::vector<uint8_t> TelnetClient::TakeReplies() {
  std::vector<uint8_t> out;
  out.swap(replies_);
  return out;
}

}  // namespace veltrane
