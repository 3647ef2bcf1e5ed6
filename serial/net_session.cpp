/*
 * Holds, in memory, the bytes of one connection to a device server, in raw or RFC 2217 mode.
 * Incoming bytes go through Received into data_, straight in raw mode and through TelnetClient's
 * decoder otherwise; what must go out (greeting, replies to options, line settings) collects in
 * outgoing_ until TakeOutgoing. In RFC 2217 mode Progress is called until it says kDone, which
 * sets settled_; only then are decoded data bytes kept. Raw mode starts settled and never
 * negotiates.
 */
#include "serial/net_session.h"

#include <algorithm>

namespace veltrane {

NetSession::NetSession(NetMode mode) : mode_(mode), settled_(mode == NetMode::kRaw) {
  // The greeting is queued at construction, so the first TakeOutgoing sends it.
  if (mode_ == NetMode::kRfc2217) outgoing_ = telnet_.Greeting();
}

// With 1000 data bytes held, raw mode has room for 24; once settled the telnet side's room may
// lower that further.
std::size_t NetSession::Room() const {
  const std::size_t data = kMaxData - data_.size();
  if (mode_ == NetMode::kRaw) return data;
  // Before the line is settled no data byte is kept.
  return settled_ ? std::min(data, telnet_.Room()) : telnet_.Room();
}

std::size_t NetSession::Held() const { return data_.size() + outgoing_.size() + telnet_.PendingReplies(); }

bool NetSession::HasOutgoing() const { return !outgoing_.empty() || telnet_.PendingReplies() > 0; }

std::vector<uint8_t> NetSession::TakeOutgoing() {
  // Replies the decoder produced are moved behind what was queued before, so greeting and line
  // settings go out first.
  if (mode_ == NetMode::kRfc2217) {
    const std::vector<uint8_t> replies = telnet_.TakeReplies();
    outgoing_.insert(outgoing_.end(), replies.begin(), replies.end());
  }
  std::vector<uint8_t> out;
  out.swap(outgoing_);
  return out;
}

std::size_t NetSession::Received(const uint8_t* bytes, std::size_t length) {
  if (mode_ == NetMode::kRaw) {
    const std::size_t taken = std::min(length, kMaxData - data_.size());
    data_.insert(data_.end(), bytes, bytes + taken);
    return taken;
  }
  if (settled_) {
    // Each byte taken adds at most one data byte.
    return telnet_.Feed(bytes, std::min(length, kMaxData - data_.size()), &data_);
  }
  // Before the line is settled decoded data goes into a deque that is thrown away, and every byte
  // taken counts towards Flooded().
  std::deque<uint8_t> dropped;
  const std::size_t taken = telnet_.Feed(bytes, length, &dropped);
  negotiation_bytes_ += taken;
  return taken;
}

std::size_t NetSession::TakeData(uint8_t* out, std::size_t capacity) {
  const std::size_t count = std::min(capacity, data_.size());
  std::copy_n(data_.begin(), count, out);
  data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

std::vector<uint8_t> NetSession::Encode(const uint8_t* data, std::size_t length) const {
  if (mode_ == NetMode::kRaw) return std::vector<uint8_t>(data, data + length);
  std::vector<uint8_t> out;
  // Escaping may lengthen the data, so the reserve leaves a few bytes of slack.
  out.reserve(length + 4);
  TelnetClient::EscapeData(data, length, &out);
  return out;
}

std::vector<uint8_t> NetSession::Purge() const {
  if (mode_ == NetMode::kRaw || !telnet_.ComPortAccepted()) return {};
  return TelnetClient::PurgeCommand();
}

NetSession::Negotiation NetSession::Progress() {
  if (mode_ == NetMode::kRaw) return Negotiation::kDone;
  if (telnet_.ComPortRefused()) return Negotiation::kRefused;
  if (!telnet_.ComPortAccepted()) return Negotiation::kWaiting;
  // A default SerialLine is the line asked for; its settings are queued only once, guarded by
  // line_sent_.
  const SerialLine wanted;
  if (!line_sent_) {
    const std::vector<uint8_t> line = TelnetClient::LineSettings(wanted);
    outgoing_.insert(outgoing_.end(), line.begin(), line.end());
    line_sent_ = true;
  }
  const LineAcknowledged& ack = telnet_.acknowledged();
  // All four settings must be acknowledged before the values are compared.
  if (!ack.baud || !ack.dataSize || !ack.parity || !ack.stopSize) return Negotiation::kWaiting;
  if (*ack.baud != wanted.baud || *ack.dataSize != wanted.dataSize || *ack.parity != wanted.parity ||
      *ack.stopSize != wanted.stopSize) {
    return Negotiation::kWrongLine;
  }
  settled_ = true;
  return Negotiation::kDone;
}

}  // namespace veltrane
