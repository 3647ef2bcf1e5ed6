// The engine's wait on real sockets of 127.0.0.1: it keeps the sockets it
// watches from one turn to the next, so what it reports must follow what
// each turn asks for, a socket's number used again after a close, and a
// socket that is not watched at all this turn.
#include "cli/net_poller.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace veltrane::cli {
namespace {

using namespace std::chrono_literals;
using Watch = NetPoller::Watch;

// Generous: only a hang guard, never the verdict.
constexpr std::chrono::milliseconds kLong{5000};

// A listening socket on 127.0.0.1 that accepts the poller's connects.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      ADD_FAILURE() << "listener: " << std::strerror(errno);
    address_.family = AF_INET;
    address_.socketType = SOCK_STREAM;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&a);
    address_.address.assign(bytes, bytes + sizeof a);
  }
  ~Listener() {
    for (const int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  const NetAddress& address() const { return address_; }
  // The server's end of the next connection.
  int Accept() {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }
  // Closes the server's end with a reset instead of an orderly close.
  void Reset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
    accepted_.erase(std::find(accepted_.begin(), accepted_.end(), fd));
  }

 private:
  int fd_ = -1;
  NetAddress address_;
  std::vector<int> accepted_;
};

class NetPollerTest : public testing::Test {
 protected:
  NetPollerTest() : socket_(CreateNetSocket()), poller_(CreateNetPoller(socket_->Errors())) {}

  // A connection, connected; *server is the listener's end of it.
  NetPoller::Handle Connected(int* server) {
    NetPoller::Handle handle = NetPoller::kNoHandle;
    EXPECT_EQ(poller_->StartConnect(listener_.address(), &handle), 0);
    std::vector<Watch> watches(1);
    watches[0].handle = handle;
    watches[0].write = true;
    EXPECT_EQ(poller_->Wait(&watches, kLong), 0);
    EXPECT_TRUE(watches[0].writable);
    EXPECT_EQ(poller_->ConnectResult(handle), 0);
    *server = listener_.Accept();
    return handle;
  }

  // One wait that does not block; the watches as it left them.
  std::vector<Watch> Now(std::vector<Watch> watches) {
    EXPECT_EQ(poller_->Wait(&watches, 0ms), 0);
    return watches;
  }

  static Watch Reading(NetPoller::Handle handle, bool read = true) {
    Watch w;
    w.handle = handle;
    w.read = read;
    return w;
  }

  Listener listener_;
  std::unique_ptr<NetSocket> socket_;
  std::unique_ptr<NetPoller> poller_;
};

// Bytes held on a socket are reported only on the turns that ask to read
// it, and no longer once they have been taken.
TEST_F(NetPollerTest, ReadableOnlyWhenAskedAndWhileBytesWait) {
  int server = -1;
  const NetPoller::Handle client = Connected(&server);
  ASSERT_EQ(::send(server, "abc", 3, 0), 3);

  const struct {
    bool read;
    bool readable;
  } turns[] = {{true, true}, {false, false}, {true, true}};
  for (const auto& turn : turns) {
    const Watch w = Now({Reading(client, turn.read)})[0];
    EXPECT_EQ(w.readable, turn.readable) << "read asked: " << turn.read;
    EXPECT_FALSE(w.failed);
  }
  uint8_t buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(poller_->Receive(client, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_FALSE(Now({Reading(client)})[0].readable);
  poller_->Close(client);
}

// A connection the server resets is reported as failed even on a turn that
// asks for nothing on it (a reader whose session is full).
TEST_F(NetPollerTest, AResetIsSeenWhenNothingIsAsked) {
  int server = -1;
  const NetPoller::Handle client = Connected(&server);
  listener_.Reset(server);
  std::vector<Watch> watches{Reading(client, false)};
  ASSERT_EQ(poller_->Wait(&watches, kLong), 0);
  EXPECT_TRUE(watches[0].failed);
  poller_->Close(client);
}

// Closed sockets, and sockets left out of a turn, report nothing for the
// sockets of that turn, whichever numbers they have and wherever they
// stand in the watches.
TEST_F(NetPollerTest, EachReportBelongsToTheSocketWatchedThisTurn) {
  int server1 = -1, server2 = -1;
  const NetPoller::Handle first = Connected(&server1);
  ASSERT_EQ(::send(server1, "x", 1, 0), 1);
  ASSERT_TRUE(Now({Reading(first)})[0].readable);
  poller_->Close(first);

  // The system hands out the lowest free number: usually the closed one,
  // which must be waited for afresh.
  const NetPoller::Handle second = Connected(&server2);
  EXPECT_FALSE(Now({Reading(second)})[0].readable);
  ASSERT_EQ(::send(server2, "z", 1, 0), 1);
  EXPECT_TRUE(Now({Reading(second)})[0].readable);
  uint8_t byte = 0;
  std::size_t got = 0;
  ASSERT_EQ(poller_->Receive(second, &byte, 1, &got), 0);

  // A third with bytes waiting, left out of the turn, and then watched
  // after the second.
  int server3 = -1;
  const NetPoller::Handle third = Connected(&server3);
  ASSERT_EQ(::send(server3, "y", 1, 0), 1);
  EXPECT_FALSE(Now({Reading(second)})[0].readable);
  const std::vector<Watch> both = Now({Reading(second), Reading(third)});
  EXPECT_FALSE(both[0].readable);
  EXPECT_TRUE(both[1].readable);
  poller_->Close(second);
  poller_->Close(third);
}

}  // namespace
}  // namespace veltrane::cli
