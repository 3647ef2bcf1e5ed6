#include "serial/net_link.h"

#include <utility>

#include "serial/port_url.h"

namespace veltrane {

namespace {

constexpr std::chrono::milliseconds kWritePerByte{1000};
constexpr std::chrono::milliseconds kWriteConstant{1000};
constexpr std::size_t kReceiveChunk = 512;
constexpr int kCommandOnlyRounds = 16;
constexpr int kPurgeRounds = 64;

}  // namespace

NetLink::NetLink(std::unique_ptr<NetSocket> socket, NetLimits limits, Clock now)
    : socket_(std::move(socket)), errors_(socket_->Errors()), limits_(limits), now_(std::move(now)) {}

NetLink::~NetLink() { Close(); }

int NetLink::Open(const std::string& path) {
  Close();
  if (const int error = socket_->Usable(); error != 0) return error;
  const auto url = ParsePortUrl(path);
  if (!url) return errors_.badUrl;
  // One limit for everything before the port counts as open: a name server
  // that never answers must not hold the window longer than a server that
  // never accepts.
  const NetClock::time_point deadline = Now() + limits_.open;
  std::vector<NetAddress> addresses;
  if (const int error = socket_->LookUp(url->host, url->port, deadline, &addresses); error != 0)
    return error;
  int error = errors_.noAddress;
  for (const NetAddress& address : addresses) {
    error = socket_->Connect(address, deadline);
    if (error == 0) break;
    if (Now() >= deadline) break;
  }
  if (error != 0) {
    socket_->Disconnect();
    return error;
  }
  session_ = std::make_unique<NetSession>(url->mode);
  open_deadline_ = deadline;
  lost_ = false;
  return 0;
}

void NetLink::Close() {
  socket_->Disconnect();
  session_.reset();
  pending_.clear();
}

std::optional<PortFailure> NetLink::Configure(uint32_t /*eventMask*/) {
  if (!socket_->Connected() || !session_) return PortFailure{"SetCommState()", errors_.notOpen};
  const NetClock::time_point deadline = open_deadline_;
  for (;;) {
    const NetSession::Negotiation step = session_->Progress();
    if (const int error = SendPending(deadline); error != 0) return PortFailure{"SetCommState()", error};
    switch (step) {
      case NetSession::Negotiation::kDone:
        return std::nullopt;
      case NetSession::Negotiation::kRefused:
        return PortFailure{"SetCommState()", errors_.refused};
      case NetSession::Negotiation::kWrongLine:
        return PortFailure{"SetCommState()", errors_.wrongLine};
      case NetSession::Negotiation::kWaiting:
        break;
    }
    const int received = ReceiveSome();
    if (received == 0) continue;
    if (received != errors_.wouldBlock) return PortFailure{"SetCommState()", received};
    if (const int error = socket_->WaitReadable(deadline); error != 0)
      return PortFailure{"SetCommState()", error};
  }
}

void NetLink::Purge() {
  if (!socket_->Connected() || !session_) return;
  // Bytes the server still holds for either direction, then whatever
  // already came in: neither may be taken for the next answer.
  const std::vector<uint8_t> purge = session_->Purge();
  if (!purge.empty()) Queue(purge);
  SendPending(Now() + limits_.open);
  for (int round = 0; round < kPurgeRounds; ++round) {
    if (ReceiveSome() != 0) break;
  }
  session_->DropData();
}

PortWakeResult NetLink::Wait(bool watchDevice, const Reporter& report) {
  const bool watch = watchDevice && socket_->Connected() && !lost_;
  const bool held = watch && session_ && session_->HasData();
  return socket_->Wait(watch, held, report);
}

PortRead NetLink::Read(uint8_t* buffer, std::size_t capacity) {
  PortRead result;
  if (!socket_->Connected() || !session_ || lost_ || capacity == 0) return result;
  for (int round = 0; !session_->HasData(); ++round) {
    // A server that sends nothing but telnet commands is answered, but
    // only a few chunks at a time: the event thread must get back to its
    // wait, where shutdown comes first.
    if (round == kCommandOnlyRounds) {
      socket_->MoreToRead();
      return result;
    }
    const int error = ReceiveSome();
    if (error == errors_.wouldBlock) return result;
    if (error == 0) {
      SendPending(Now());
      continue;
    }
    lost_ = true;
    result.kind = socket_->IsLost(error) ? PortRead::kHangUp : PortRead::kFailed;
    result.failure = PortFailure{"ReadFile()", error};
    return result;
  }
  // Everything one receive brought, unescaped: a whole reply in one call.
  result.kind = PortRead::kData;
  result.count = session_->TakeData(buffer, capacity);
  return result;
}

std::optional<PortFailure> NetLink::Write(const uint8_t* data, std::size_t length) {
  if (!socket_->Connected() || !session_) return PortFailure{"WriteFile()", errors_.notOpen};
  const NetClock::time_point deadline = Now() + kWritePerByte * static_cast<int64_t>(length) + kWriteConstant;
  Queue(session_->Encode(data, length));
  const int error = SendPending(deadline);
  if (error != 0 && error != errors_.timedOut && error != errors_.cancelled)
    return PortFailure{"WriteFile()", error};
  return std::nullopt;
}

void NetLink::Queue(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> before = session_->TakeOutgoing();
  pending_.insert(pending_.end(), before.begin(), before.end());
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

// One receive: 0 when bytes came, wouldBlock when none wait, closed when the
// server closed, else the error.
int NetLink::ReceiveSome() {
  uint8_t buffer[kReceiveChunk];
  std::size_t got = 0;
  const int error = socket_->Receive(buffer, sizeof buffer, &got);
  if (error == 0) session_->Received(buffer, got);
  return error;
}

// Sends what the session and the caller queued, until the deadline or a
// shutdown; 0, timedOut, cancelled or the error.
int NetLink::SendPending(NetClock::time_point deadline) {
  Queue({});
  std::size_t done = 0;
  int result = 0;
  while (done < pending_.size()) {
    std::size_t sent = 0;
    const int error = socket_->Send(pending_.data() + done, pending_.size() - done, &sent);
    if (error == 0) {
      done += sent;
      continue;
    }
    if (error != errors_.wouldBlock) {
      result = error;
      break;
    }
    if (const int waited = socket_->WaitWritable(deadline); waited != 0) {
      result = waited;
      break;
    }
  }
  // What the deadline cut off is dropped, as a serial write cut short by
  // its timeout is; keeping it would send a stale request later.
  pending_.clear();
  return result;
}

std::unique_ptr<PortDevice> CreateNetPortDevice(NetLimits limits) {
  return std::make_unique<NetLink>(CreateNetSocket(), limits);
}

}  // namespace veltrane
