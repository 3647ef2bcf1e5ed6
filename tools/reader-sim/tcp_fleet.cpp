/*
 * Runs every reader of the fleet on one thread around one epoll set. Listen makes a non-blocking
 * loopback listener per reader; Start registers the listeners and an eventfd, and Run then waits
 * for events tagged with a reader index and a listener-or-client bit. A client's bytes pass
 * through telnet decoding when RFC 2217 is on, then the reader's RequestParser and ReaderDevice.
 * Each reply byte is queued with the moment it would have crossed the line, and a heap of those
 * moments sets the epoll timeout so that deliver sends bytes as they fall due.
 */
#include "tools/reader-sim/tcp_fleet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <utility>

#include "common/line_byte_time.h"
#include "tools/reader-sim/client_link.h"
#include "tools/reader-sim/reader_simulator.h"
#include "tools/reader-sim/request_parser.h"
#include "tools/reader-sim/sim_io.h"
#include "tools/reader-sim/telnet_server.h"

namespace veltrane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kWakeTag = ~uint64_t{0};
constexpr int kBacklog = 16;
constexpr int kEventsPerWait = 256;

// The reader index goes in the upper bits and the low bit marks the client socket: reader 3's
// listener is tagged 6 and its client 7.
uint64_t Tag(std::size_t reader, bool client) { return (static_cast<uint64_t>(reader) << 1) | (client ? 1 : 0); }

}  // namespace

// The device keeps its settings across clients. drop resets the link, parser, telnet state and
// queue, but sentTotal and unplugged last for the whole life of the reader.
struct TcpFleet::Reader {
  Reader(const DeviceSettings& settings, const FaultSetting& fault) : device(settings, fault) {}

  uint16_t port = 0;
  UniqueFd listener;
  UniqueFd client;
  ReaderDevice device;
  RequestParser parser;
  std::optional<ClientLink> link;
  std::optional<TelnetServerSide> telnet;
  // Reply bytes not yet sent, each with the moment it has crossed the line.
  std::deque<std::pair<Clock::time_point, uint8_t>> out;
  Clock::time_point lineFree{};  // when the line has sent all it holds
  std::size_t sentTotal = 0;
  bool unplugged = false;  // the hang-up fault struck: no client any more
};

TcpFleet::TcpFleet(TcpFleetOptions options) : options_(std::move(options)) {}

TcpFleet::~TcpFleet() { Stop(); }

std::vector<std::string> TcpFleet::Urls() const {
  std::vector<std::string> urls;
  for (const auto& r : readers_)
    urls.push_back(std::string(options_.rfc2217 ? "rfc2217" : "tcp") + (options_.tls ? "+tls" : "") +
                   "://127.0.0.1:" + std::to_string(r->port));
  return urls;
}

// Readers made before a failing port stay in readers_; the failing one is discarded.
bool TcpFleet::Listen(std::string* error) {
  for (const uint16_t port : options_.ports) {
    auto reader = std::make_unique<Reader>(options_.settings, options_.fault);
    UniqueFd sock = ListenOnLoopback(port, SOCK_NONBLOCK, kBacklog, &reader->port, error);
    if (!sock) return false;
    reader->listener = std::move(sock);
    readers_.push_back(std::move(reader));
  }
  return true;
}

bool TcpFleet::Start(std::string* error) {
  epoll_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  wake_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!epoll_ || !wake_) {
    *error = Reason("epoll");
    return false;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeTag;
  epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &event);
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    event.data.u64 = Tag(i, false);
    if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, readers_[i]->listener.Get(), &event) != 0) {
      *error = Reason("epoll_ctl");
      return false;
    }
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Writing to the eventfd makes epoll_wait return the wake tag, so Run returns. Only after the join
// are the readers and their sockets freed.
void TcpFleet::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_.Get(), &one, sizeof one);
    thread_.join();
  }
  readers_.clear();
}

void TcpFleet::Run() {
  // The moments reply bytes fall due, earliest first; an entry whose reader
  // has nothing due any more (its client went) is passed over.
  using Due = std::pair<Clock::time_point, std::size_t>;
  // An entry is pushed when a reader's queue goes from empty to non-empty, or when deliver leaves
  // bytes still to come.
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due;

  const auto watchListener = [this](std::size_t i, bool watch) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = Tag(i, false);
    epoll_ctl(epoll_.Get(), watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, readers_[i]->listener.Get(), &event);
  };
  // An unplugged reader never has its listener watched again, so it accepts no further client.
  const auto drop = [&](std::size_t i) {
    Reader& r = *readers_[i];
    epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, r.client.Get(), nullptr);
    r.link.reset();
    r.client.Reset();
    r.out.clear();
    r.parser = RequestParser();
    r.telnet.reset();
    if (!r.unplugged) watchListener(i, true);
  };
  const auto accept = [&](std::size_t i) {
    Reader& r = *readers_[i];
    UniqueFd client(accept4(r.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    const int one = 1;
    setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = Tag(i, true);
    if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, client.Get(), &event) != 0) return;
    // One client at a time: the next waits in the backlog.
    watchListener(i, false);
    r.client = std::move(client);
    r.link.emplace(r.client.Get(), options_.tls);
    // Replies to a new client are timed from now, not from where the previous client's line ended.
    r.lineFree = Clock::now();
    if (options_.rfc2217) {
      // The telnet callback discards partly received request bytes by replacing the parser.
      r.telnet.emplace([&r] { r.parser = RequestParser(); });
      if (!r.link->Send(r.telnet->Greeting())) drop(i);
    }
  };
  const auto receive = [&](std::size_t i) {
    Reader& r = *readers_[i];
    std::vector<uint8_t> received;
    if (!r.link->Receive(&received)) {
      drop(i);
      return;
    }
    std::vector<uint8_t> data;
    if (r.telnet) {
      std::vector<uint8_t> replies;
      r.telnet->Feed(received.data(), received.size(), &data, &replies);
      if (!replies.empty() && !r.link->Send(replies)) {
        drop(i);
        return;
      }
    } else {
      data = std::move(received);
    }
    for (const ReaderRequest& request : r.parser.Feed(data.data(), data.size())) {
      if (options_.onRequest) options_.onRequest(i, request.frame);
      const std::optional<SimReply> reply = r.device.Handle(request);
      if (!reply) continue;
      const bool idle = r.out.empty();
      // Example: with lineFree already past, a 10-byte reply received at T falls due at T plus one
      // to ten byte times, and lineFree becomes T plus ten. With splitAt 4, the fifth byte onward
      // comes one pause later.
      Clock::time_point at = std::max(Clock::now(), r.lineFree);
      for (std::size_t b = 0; b < reply->bytes.size(); ++b) {
        if (reply->splitAt != 0 && b == reply->splitAt) at += reply->pause;
        at += kLineByteTime;
        r.out.emplace_back(at, reply->bytes[b]);
      }
      r.lineFree = at;
      // Only a queue that was empty needs a heap entry; otherwise one is already pending for its
      // front.
      if (idle && !r.out.empty()) due.emplace(r.out.front().first, i);
    }
  };
  // Sends what has crossed the line by now, in one piece.
  const auto deliver = [&](std::size_t i, Clock::time_point now) {
    Reader& r = *readers_[i];
    if (!r.client || r.out.empty()) return;
    std::vector<uint8_t> bytes;
    const bool hangs = options_.fault.mode == FaultMode::kHangUp;
    while (!r.out.empty() && r.out.front().first <= now) {
      // Under the hang-up fault, no more than fault.count bytes ever leave this reader, counted
      // across all its clients.
      if (hangs && r.sentTotal >= options_.fault.count) break;
      bytes.push_back(r.out.front().second);
      r.out.pop_front();
      ++r.sentTotal;
    }
    std::vector<uint8_t> wire;
    if (r.telnet) {
      TelnetServerSide::Escape(bytes.data(), bytes.size(), &wire);
    } else {
      wire = std::move(bytes);
    }
    if (!wire.empty() && !r.link->Send(wire)) {
      drop(i);
      return;
    }
    // Example: with count 5 and a 10-byte reply, five bytes go out, then the client is dropped and
    // the listener stays unwatched.
    if (hangs && r.sentTotal >= options_.fault.count) {
      // Unplugged: this reader takes no client any more.
      r.unplugged = true;
      drop(i);
      return;
    }
    if (!r.out.empty()) due.emplace(r.out.front().first, i);
  };

  epoll_event events[kEventsPerWait];
  for (;;) {
    int timeout = -1;
    if (!due.empty()) {
      // The wait is rounded up to whole milliseconds so it never ends before the earliest byte is
      // due. Past moments give 0, and an empty heap waits without limit.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due.top().first - Clock::now());
      timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
    }
    const int n = epoll_wait(epoll_.Get(), events, kEventsPerWait, timeout);
    if (n < 0 && errno != EINTR) return;
    for (int e = 0; e < n; ++e) {
      const uint64_t tag = events[e].data.u64;
      // The wake event ends the thread at once, leaving the rest of the batch unhandled.
      if (tag == kWakeTag) return;
      const std::size_t i = static_cast<std::size_t>(tag >> 1);
      if (tag & 1) {
        // A client event that follows a drop earlier in the same batch is ignored, and so is a
        // listener event while a client is connected.
        if (readers_[i]->client) receive(i);
      } else if (!readers_[i]->client) {
        accept(i);
      }
    }
    const Clock::time_point now = Clock::now();
    // Every reader whose front byte is due gets all of its due bytes in a single send.
    while (!due.empty() && due.top().first <= now) {
      const std::size_t i = due.top().second;
      due.pop();
      deliver(i, now);
    }
  }
}

}  // namespace veltrane
