/*
 * A test plays the network side over IPv4 loopback with this file. The server listens on a port
 * the kernel picks, Play accepts one client on its own thread and hands it to the test's play, and
 * Join raises the stop flag before joining. FillBacklog and ClosedLoopbackPort make ports whose
 * connects hang or are refused. SendAll and ReceiveUntil are the byte helpers a play uses on its
 * client.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/waiting.h"

namespace veltrane::test {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

LoopbackServer::LoopbackServer(int backlog) {
  sock_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the kernel choose a free port, read back with getsockname; when bind or listen
  // fails, port_ stays 0.
  sockaddr_in address = Loopback(0);
  if (::bind(sock_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sock_.Get(), backlog) != 0)
    return;
  socklen_t size = sizeof address;
  ::getsockname(sock_.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

void LoopbackServer::Join() {
  // Set before joining so a play that checks stopping() can end, and join then waits for it.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::Url(const char* scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::Play(std::function<void(int client, LoopbackServer& self)> play) {
  thread_ = std::thread([this, play = std::move(play)] {
    pollfd pfd{sock_.Get(), POLLIN, 0};
    // When no client comes within kPatience, the thread ends without running the play.
    if (::poll(&pfd, 1, static_cast<int>(kPatience.count())) <= 0) return;
    UniqueFd client(::accept4(sock_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    // The client descriptor closes once the play returns.
    if (client) play(client.Get(), *this);
  });
}

void LoopbackServer::FillBacklog() {
  const sockaddr_in address = Loopback(port_);
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so connect returns at once even when the queue no longer takes it; fillers_
    // keeps the descriptors so the connections stay open.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fillers_.push_back(std::move(fd));
  }
}

uint16_t ClosedLoopbackPort() {
  // The listener closes on return, so the port has nobody listening.
  LoopbackServer gone;
  return gone.port();
}

bool SendAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Bytes ReceiveUntil(int fd, const std::function<bool(const Bytes&)>& enough, bool* closed) {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!enough(got) && std::chrono::steady_clock::now() < end) {
    pollfd pfd{fd, POLLIN, 0};
    // Polls in 20 ms slices so `enough` and the deadline are checked again often.
    if (::poll(&pfd, 1, 20) <= 0) continue;
    uint8_t buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An error is reported as a close too.
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

}  // namespace veltrane::test
