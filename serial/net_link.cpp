#include "serial/net_link.h"

#include <algorithm>
#include <utility>

#include "common/user_config_dir.h"
#include "serial/port_url.h"
#include "serial/tls_cause.h"

namespace veltrane {

namespace {

constexpr std::chrono::milliseconds kWritePerByte{1000};
constexpr std::chrono::milliseconds kWriteConstant{1000};
constexpr int kCommandOnlyRounds = 16;
constexpr int kPurgeRounds = 64;

}  // namespace

NetLink::NetLink(std::unique_ptr<NetSocket> socket, NetLimits limits, Clock now, TlsTrustSource tlsTrust)
    : socket_(std::move(socket)),
      errors_(socket_->Errors()),
      limits_(limits),
      now_(std::move(now)),
      tls_trust_(std::move(tlsTrust)) {}

NetLink::~NetLink() { Close(); }

std::optional<PortError> NetLink::Open(const std::string& path) {
  Close();
  if (const int error = socket_->Usable(); error != 0) return OpenError(error);
  const auto url = ParsePortUrl(path);
  if (!url) return PortError{PortCause::kBadAddress, 0};
  // One limit for everything before the port counts as open: a name server
  // that never answers must not hold the window longer than a server that
  // never accepts.
  const NetClock::time_point deadline = Now() + limits_.open;
  std::vector<NetAddress> addresses;
  if (const int error = socket_->LookUp(url->host, url->port, deadline, &addresses); error != 0)
    return OpenError(error);
  if (const int error = Connect(Interleaved(std::move(addresses)), deadline); error != 0) {
    socket_->Disconnect();
    return OpenError(error);
  }
  if (url->tls) {
    // Nothing of the session, not even its greeting, goes out before the
    // server's certificate has passed.
    std::string why;
    std::shared_ptr<const TlsContext> context = tls_trust_ ? tls_trust_(&why) : nullptr;
    if (!context) {
      // A certificate file of the user's that cannot be used (or the
      // system's store unreadable): said as such, not as a failed handshake.
      Close();
      return PortError{PortCause::kTlsTrustUnusable, 0};
    }
    tls_ = std::make_unique<TlsStage>(std::move(context), url->host);
    if (const std::optional<PortError> failed = Handshake(deadline)) {
      Close();
      return failed;
    }
  }
  session_ = std::make_unique<NetSession>(url->mode);
  lost_ = false;
  negotiation_ = Negotiate(deadline);
  if (session_->Flooded()) {
    Close();
    return PortError{PortCause::kFlooded, 0};
  }
  return std::nullopt;
}

// Connection attempts in the manner of RFC 8305: the next address is tried
// when the attempts under way have not connected within kConnectStagger, or
// at once when one fails; the first to connect wins and the rest are
// closed. All of it by the open's deadline.
int NetLink::Connect(const std::vector<NetAddress>& addresses, NetClock::time_point deadline) {
  int error = errors_.noAddress;
  std::size_t started = 0;
  std::size_t underWay = 0;
  NetClock::time_point nextStart = Now();
  for (;;) {
    const NetClock::time_point now = Now();
    if (now >= deadline) return underWay > 0 || started < addresses.size() ? errors_.timedOut : error;
    if (started < addresses.size() && (underWay == 0 || now >= nextStart)) {
      const std::size_t attempt = started++;
      if (const int failed = socket_->BeginConnect(attempt, addresses[attempt]); failed != 0) {
        error = failed;
        continue;
      }
      ++underWay;
      nextStart = now + kConnectStagger;
      continue;
    }
    if (underWay == 0) return error;  // every address failed
    const NetClock::time_point until = started < addresses.size() ? std::min(nextStart, deadline) : deadline;
    std::size_t attempt = 0;
    int result = 0;
    const int waited = socket_->WaitConnect(until, &attempt, &result);
    if (waited == errors_.timedOut) continue;
    if (waited != 0) return waited;
    --underWay;
    if (result == 0) return socket_->KeepConnection(attempt);
    error = result;
    nextStart = Now();  // a failed attempt hands on at once
  }
}

// The line's negotiation, by the open's deadline, looked at on every turn:
// a server that keeps sending must not keep it going. Nothing but failures
// of the negotiation itself come back; a flood fails the open.
std::optional<PortFailure> NetLink::Negotiate(NetClock::time_point deadline) {
  const auto failed = [](int code) { return PortFailure{"SetCommState()", LineError(code)}; };
  // What the server answered: no system call failed, there is no code.
  const auto answered = [](PortCause cause) { return PortFailure{"SetCommState()", {cause, 0}}; };
  for (;;) {
    const NetSession::Negotiation step = session_->Progress();
    if (session_->Flooded()) return answered(PortCause::kFlooded);
    if (const int error = SendPending(deadline); error != 0) return failed(error);
    switch (step) {
      case NetSession::Negotiation::kDone:
        return std::nullopt;
      case NetSession::Negotiation::kRefused:
        return answered(PortCause::kComPortRefused);
      case NetSession::Negotiation::kWrongLine:
        return answered(PortCause::kWrongLine);
      case NetSession::Negotiation::kWaiting:
        break;
    }
    if (Now() >= deadline) return failed(errors_.timedOut);
    // Everything queued went out above, so the answers have room again.
    const int received = ReceiveSome(session_->Room());
    if (received == 0) continue;
    if (received != errors_.wouldBlock) return failed(received);
    if (const int error = socket_->WaitReadable(deadline); error != 0) return failed(error);
  }
}

// The TLS handshake, by the open's deadline, before the session exists.
std::optional<PortError> NetLink::Handshake(NetClock::time_point deadline) {
  const PortError timedOut{PortCause::kTlsHandshakeTimedOut, 0};
  for (;;) {
    // The client's messages, and on a failure its alert, go out first.
    const int sent = SendPending(deadline);
    switch (tls_->state()) {
      case TlsStage::State::kReady:
        if (sent == 0) return std::nullopt;
        return sent == errors_.timedOut ? timedOut : OpenError(sent);
      case TlsStage::State::kFailed:
      case TlsStage::State::kClosed:
        return PortError{TlsOpenCause(tls_->verdict()), 0};
      case TlsStage::State::kHandshake:
        break;
    }
    if (sent != 0) return sent == errors_.timedOut ? timedOut : OpenError(sent);
    if (Now() >= deadline) return timedOut;
    // A stage that takes nothing more is one whose handshake went wrong.
    if (tls_->CipherRoom() == 0) return PortError{PortCause::kTlsHandshakeFailed, 0};
    uint8_t buffer[kReceiveChunk];
    std::size_t got = 0;
    const int error = socket_->Receive(buffer, std::min(sizeof buffer, tls_->CipherRoom()), &got);
    if (error == 0) {
      tls_->ReceivedCipher(buffer, got);
      continue;
    }
    // A server that hangs up on the client's hello speaks no TLS we accept.
    if (error == errors_.closed) return PortError{PortCause::kTlsHandshakeFailed, 0};
    if (error != errors_.wouldBlock) return OpenError(error);
    if (const int waited = socket_->WaitReadable(deadline); waited != 0)
      return waited == errors_.timedOut ? timedOut : OpenError(waited);
  }
}

void NetLink::Close() {
  socket_->Disconnect();
  tls_.reset();
  cipher_out_.clear();
  session_.reset();
  pending_.clear();
  negotiation_.reset();
  drain_budget_ = drain_taken_ = drain_receives_ = 0;
  drain_cut_ = false;
}

std::optional<PortFailure> NetLink::Configure(uint32_t /*eventMask*/) {
  if (!socket_->Connected() || !session_) return PortFailure{"SetCommState()", LineError(errors_.notOpen)};
  return negotiation_;
}

void NetLink::Purge() {
  if (!socket_->Connected() || !session_) return;
  // Bytes the server still holds for either direction, then whatever
  // already came in: neither may be taken for the next answer.
  const std::vector<uint8_t> purge = session_->Purge();
  if (pending_.size() + purge.size() <= kMaxPending) pending_.insert(pending_.end(), purge.begin(), purge.end());
  SendPending(Now() + limits_.open);
  for (int round = 0; round < kPurgeRounds; ++round) {
    const std::size_t room = session_->Room();
    if (room == 0 || ReceiveSome(room) != 0) break;
    session_->DropData();
  }
  session_->DropData();
}

PortWakeResult NetLink::Wait(bool watchDevice, const Reporter& report) {
  NetWaitFor what;
  if (watchDevice && socket_->Connected() && session_ && !lost_) {
    what.readable = session_->Room() > 0 && (!tls_ || tls_->CipherRoom() > 0);
    what.writable = HasUnsent();
    // Bytes the stage has decrypted need no socket to be read.
    what.dataHeld = session_->HasData() || (tls_ && tls_->HasPlain() && session_->Room() > 0);
  }
  what.writeFirst = drain_cut_;
  drain_cut_ = false;
  const PortWakeResult wake = socket_->Wait(what, report);
  if (wake.what == PortWake::kReceived) {
    // A drain begins: it takes what has arrived by now.
    drain_budget_ = socket_->Connected() ? socket_->Available() : 0;
    drain_taken_ = 0;
    drain_receives_ = 0;
  }
  return wake;
}

PortRead NetLink::Read(uint8_t* buffer, std::size_t capacity) {
  PortRead result;
  if (!socket_->Connected() || !session_ || lost_ || capacity == 0) return result;
  const auto failed = [&](int error) {
    lost_ = true;
    result.kind = socket_->IsLost(error) ? PortRead::kHangUp : PortRead::kFailed;
    result.failure = PortFailure{"ReadFile()", LineError(error)};
    return result;
  };
  // Answers the server waits for go first, as far as they go without
  // waiting; what does not go stays queued, and the wait watches for room.
  if (const int error = SendPending(Now()); error != 0 && error != errors_.timedOut) return failed(error);
  for (int round = 0; !session_->HasData(); ++round) {
    // A drain ends with what had arrived when it began, and a server that
    // sends nothing but telnet commands is answered only a few chunks at a
    // time: either way the event thread gets back to its wait, where
    // shutdown comes first and then a write requested meanwhile.
    const bool budgetSpent = drain_receives_ > 0 && drain_taken_ >= drain_budget_;
    if (round == kCommandOnlyRounds || budgetSpent) {
      drain_cut_ = true;
      socket_->MoreToRead();
      return result;
    }
    const std::size_t room = session_->Room();
    if (room == 0) return result;  // answers the server does not take: the wait watches for room
    std::size_t chunk = std::min(kReceiveChunk, room);
    if (drain_taken_ < drain_budget_) chunk = std::min(chunk, drain_budget_ - drain_taken_);
    const int error = ReceiveSome(chunk);
    if (error == errors_.wouldBlock) return result;
    if (error != 0) return failed(error);
    if (const int sent = SendPending(Now()); sent != 0 && sent != errors_.timedOut) return failed(sent);
  }
  // What the receives brought, unescaped: a whole reply in one call.
  result.kind = PortRead::kData;
  result.count = session_->TakeData(buffer, capacity);
  return result;
}

std::optional<PortFailure> NetLink::Write(const uint8_t* data, std::size_t length) {
  if (!socket_->Connected() || !session_) return PortFailure{"WriteFile()", LineError(errors_.notOpen)};
  const NetClock::time_point deadline = Now() + kWritePerByte * static_cast<int64_t>(length) + kWriteConstant;
  // Telnet bytes queued before go first; they stay queued if the write
  // gives up, the request's own bytes do not.
  const std::vector<uint8_t> before = session_->TakeOutgoing();
  pending_.insert(pending_.end(), before.begin(), before.end());
  const std::size_t dataFrom = pending_.size();
  const std::vector<uint8_t> wire = session_->Encode(data, length);
  pending_.insert(pending_.end(), wire.begin(), wire.end());
  const std::size_t total = pending_.size();
  const int error = SendPending(deadline);
  if (!pending_.empty()) {
    // What the deadline cut off is dropped, as a serial write cut short by
    // its timeout is; keeping it would send a stale request later. An
    // escaped 0xFF is never cut in two.
    const std::size_t sent = total - pending_.size();
    std::size_t keep = sent < dataFrom ? dataFrom - sent : 0;
    if (sent > dataFrom && session_->mode() == NetMode::kRfc2217) {
      std::size_t run = 0;  // 0xFF bytes at the end of what went out
      for (std::size_t i = sent; i > dataFrom && wire[i - 1 - dataFrom] == telnet::kIac; --i) ++run;
      if (run % 2 == 1) keep = 1;
    }
    pending_.resize(keep);
  }
  if (error != 0 && error != errors_.timedOut && error != errors_.cancelled)
    return PortFailure{"WriteFile()", LineError(error)};
  return std::nullopt;
}

std::size_t NetLink::HeldBytes() const { return pending_.size() + (session_ ? session_->Held() : 0); }

// One receive of at most `capacity` bytes (the session takes them all): 0
// when bytes came, wouldBlock when none wait, closed when the server closed,
// else the error.
int NetLink::ReceiveSome(std::size_t capacity) {
  if (capacity == 0) return errors_.wouldBlock;
  if (tls_) return ReceiveTls(capacity);
  uint8_t buffer[kReceiveChunk];
  std::size_t got = 0;
  const int error = socket_->Receive(buffer, std::min(capacity, sizeof buffer), &got);
  if (error != 0) return error;
  session_->Received(buffer, got);
  drain_taken_ += got;
  ++drain_receives_;
  return 0;
}

// As ReceiveSome, through the TLS stage: what it has decrypted goes to the
// session first; else one receive of ciphertext, and what it decrypts.
// Ciphertext that decrypts to nothing yet (part of a record) counts as
// bytes that came. A session the server ended, or that broke, is a closed
// connection once its last decrypted bytes are taken.
int NetLink::ReceiveTls(std::size_t capacity) {
  uint8_t buffer[kReceiveChunk];
  if (!tls_->HasPlain()) {
    if (tls_->state() != TlsStage::State::kReady) return errors_.closed;
    // Records wait for our answers to the server to go out first.
    if (tls_->CipherRoom() == 0) return errors_.wouldBlock;
    std::size_t got = 0;
    const int error = socket_->Receive(buffer, std::min(sizeof buffer, tls_->CipherRoom()), &got);
    if (error != 0) return error;
    tls_->ReceivedCipher(buffer, got);
    drain_taken_ += got;
    ++drain_receives_;
  }
  const std::size_t plain = tls_->TakePlain(buffer, std::min(capacity, sizeof buffer));
  session_->Received(buffer, plain);
  if (plain == 0 && !tls_->HasPlain() && tls_->state() != TlsStage::State::kReady) return errors_.closed;
  return 0;
}

// Sends what is queued and what the session has for the server, until the
// deadline or a shutdown; 0, timedOut, cancelled or the error. What is not
// sent stays queued. A deadline already passed sends what goes without
// waiting.
int NetLink::SendPending(NetClock::time_point deadline) {
  std::size_t done = 0;
  int result = 0;
  for (;;) {
    if (done == pending_.size()) {
      pending_.clear();
      done = 0;
      if (session_ && session_->HasOutgoing()) pending_ = session_->TakeOutgoing();
      else if (!HasCipher()) break;
    }
    std::size_t sent = 0;
    const int error = SendSome(pending_.data() + done, pending_.size() - done, &sent);
    if (error == 0) {
      done += std::min(sent, pending_.size() - done);
      continue;
    }
    if (error != errors_.wouldBlock) {
      result = error;
      break;
    }
    if (Now() >= deadline) {
      result = errors_.timedOut;
      break;
    }
    if (const int waited = socket_->WaitWritable(deadline); waited != 0) {
      result = waited;
      break;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  return result;
}

// One step of sending: without TLS, one send of `data`. With TLS, the
// stage's ciphertext first, as far as it goes now, then `data` into the
// stage (what it takes counts as sent: its records go out later, whole).
int NetLink::SendSome(const uint8_t* data, std::size_t length, std::size_t* sent) {
  *sent = 0;
  if (!tls_) return length == 0 ? 0 : socket_->Send(data, length, sent);
  for (;;) {
    const std::vector<uint8_t> cipher = tls_->TakeCipher();
    cipher_out_.insert(cipher_out_.end(), cipher.begin(), cipher.end());
    if (cipher_out_.empty()) break;
    std::size_t out = 0;
    if (const int error = socket_->Send(cipher_out_.data(), cipher_out_.size(), &out); error != 0) return error;
    cipher_out_.erase(cipher_out_.begin(), cipher_out_.begin() + static_cast<std::ptrdiff_t>(std::min(out, cipher_out_.size())));
  }
  if (length == 0) return 0;
  if (tls_->state() != TlsStage::State::kReady) return errors_.closed;
  *sent = tls_->SendPlain(data, length);
  if (*sent == 0) return tls_->state() == TlsStage::State::kReady ? errors_.wouldBlock : errors_.closed;
  return 0;
}

std::unique_ptr<PortDevice> CreateNetPortDevice(NetLimits limits) {
  return std::make_unique<NetLink>(CreateNetSocket(), limits, nullptr,
                                   [](std::string* error) { return WindowTlsContext(UserConfigDir(), error); });
}

}  // namespace veltrane
