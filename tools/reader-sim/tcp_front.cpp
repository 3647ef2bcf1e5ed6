/*
 * Bridges one TCP client at a time to the simulated reader's pseudo-terminal. Listen opens a
 * blocking loopback listener with a backlog of 4. Start opens the terminal raw and non-blocking,
 * makes a wake pipe and starts Run, which accepts clients one after another and hands each to
 * Serve. Serve copies client bytes to the terminal and terminal bytes back, decoding and escaping
 * telnet when RFC 2217 is on. A byte on the wake pipe, written by Stop, ends both loops.
 */
#include "tools/reader-sim/tcp_front.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "serial/telnet_codec.h"
#include "tools/reader-sim/client_link.h"
#include "tools/reader-sim/sim_io.h"
#include "tools/reader-sim/telnet_server.h"

namespace veltrane {

namespace {

using namespace telnet;

}  // namespace

TcpFront::~TcpFront() { Stop(); }

std::string TcpFront::Url() const {
  return std::string(rfc2217_ ? "rfc2217" : "tcp") + (tls_ ? "+tls" : "") + "://127.0.0.1:" + std::to_string(port_);
}

bool TcpFront::Listen(uint16_t port, bool rfc2217, std::shared_ptr<const TlsServerContext> tls,
                      std::string* error) {
  rfc2217_ = rfc2217;
  tls_ = std::move(tls);
  UniqueFd sock = ListenOnLoopback(port, 0, 4, &port_, error);
  if (!sock) return false;
  listener_ = std::move(sock);
  return true;
}

bool TcpFront::Start(const std::string& ttyPath, std::string* error) {
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
  UniqueFd tty(open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!tty) {
    *error = Reason("open");
    return false;
  }
  termios line{};
  // Raw mode passes request bytes through unchanged; if the attributes cannot be read, they are
  // left as they are.
  if (tcgetattr(tty.Get(), &line) == 0) {
    cfmakeraw(&line);
    tcsetattr(tty.Get(), TCSANOW, &line);
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = Reason("pipe2");
    return false;
  }
  wake_read_.Reset(wake[0]);
  wake_write_.Reset(wake[1]);
  tty_ = std::move(tty);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TcpFront::Stop() {
  if (thread_.joinable()) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_write_.Get(), &wake, 1);
    thread_.join();
  }
  tty_.Reset();
  listener_.Reset();
}

void TcpFront::Run() {
  for (;;) {
    pollfd fds[2] = {{listener_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    UniqueFd client(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    const int one = 1;
    setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // What the previous client left unread is not the new one's answer.
    tcflush(tty_.Get(), TCIOFLUSH);
    Serve(client.Get());
    // The wake byte is never read, so the pipe stays readable: a Stop that ended Serve also ends
    // Run here.
    if (poll(fds + 1, 1, 0) > 0) return;
  }
}

void TcpFront::Serve(int client) {
  // The callback given to TelnetServerSide flushes the terminal's input queue, discarding whatever
  // has arrived there unread.
  TelnetServerSide telnet([this] { tcflush(tty_.Get(), TCIFLUSH); });
  ClientLink link(client, tls_);
  // The greeting goes out only with RFC 2217; the telnet object itself is made either way.
  if (rfc2217_ && !link.Send(telnet.Greeting())) return;
  uint8_t buffer[512];
  for (;;) {
    pollfd fds[3] = {{client, POLLIN, 0}, {tty_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents != 0) return;
    if (fds[0].revents != 0) {
      std::vector<uint8_t> received;
      if (!link.Receive(&received)) return;
      std::vector<uint8_t> data;
      std::vector<uint8_t> replies;
      if (rfc2217_) {
        telnet.Feed(received.data(), received.size(), &data, &replies);
      } else {
        data = std::move(received);
      }
      // Negotiation replies go back before the data is passed to the terminal.
      if (!replies.empty() && !link.Send(replies)) return;
      std::size_t done = 0;
      // Retries at once on EINTR and EAGAIN; any other write error ends the session.
      while (done < data.size()) {
        const ssize_t w = write(tty_.Get(), data.data() + done, data.size() - done);
        if (w > 0) {
          done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
          return;
        }
      }
    }
    // Reads at most 512 bytes per pass; a read of zero or an error sends nothing to the client.
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(tty_.Get(), buffer, sizeof buffer);
      if (n > 0) {
        std::vector<uint8_t> out;
        if (rfc2217_) {
          TelnetServerSide::Escape(buffer, static_cast<std::size_t>(n), &out);
        } else {
          out.assign(buffer, buffer + n);
        }
        if (!link.Send(out)) return;
      }
    } else if (fds[1].revents != 0) {
      return;  // the simulated line hung up
    }
  }
}

}  // namespace veltrane
