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

#include <vector>

#include "serial/telnet_codec.h"

namespace veltrane {

namespace {

using namespace telnet;

std::string Reason(const char* what) { return std::string(what) + ": " + strerror(errno); }

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void Escape(const uint8_t* data, std::size_t length, std::vector<uint8_t>* out) {
  for (std::size_t i = 0; i < length; ++i) {
    out->push_back(data[i]);
    if (data[i] == kIac) out->push_back(kIac);
  }
}

// The server's half of telnet with COM-PORT: data for the line, and answers
// for the client. Enough for the simulator; it never starts a negotiation
// beyond offering COM-PORT.
class TelnetServerSide {
 public:
  explicit TelnetServerSide(int tty) : tty_(tty) {}

  std::vector<uint8_t> Greeting() const { return {kIac, kDo, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary}; }

  void Feed(const uint8_t* bytes, std::size_t length, std::vector<uint8_t>* data,
            std::vector<uint8_t>* replies) {
    for (std::size_t i = 0; i < length; ++i) {
      const uint8_t b = bytes[i];
      switch (state_) {
        case kData:
          if (b == kIac) state_ = kCommand; else data->push_back(b);
          break;
        case kCommand:
          if (b == kIac) {
            data->push_back(kIac);
            state_ = kData;
          } else if (b == kSb) {
            sb_.clear();
            state_ = kSub;
          } else if (b >= kWill && b <= kDont) {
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
          if (b == kIac) state_ = kSubIac; else if (sb_.size() < 64) sb_.push_back(b);
          break;
        case kSubIac:
          if (b == kSe) {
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
    const bool known = option == kBinary || option == kSuppressGoAhead || option == kComPort;
    // Answer each request once per option and direction, so no loop starts.
    const std::size_t slot = static_cast<std::size_t>(option) * 4 + (verb - kWill);
    if (answered_[slot]) return;
    answered_[slot] = true;
    uint8_t answer = 0;
    if (verb == kWill) answer = known ? kDo : kDont;
    if (verb == kWont) answer = kDont;
    if (verb == kDo) answer = known && option != kComPort ? kWill : kWont;
    if (verb == kDont) answer = kWont;
    if (verb == kWill && option == kComPort) return;  // offered DO at connect already
    replies->insert(replies->end(), {kIac, answer, option});
  }

  void Subnegotiation(std::vector<uint8_t>* replies) {
    if (sb_.size() < 2 || sb_[0] != kComPort) return;
    const uint8_t command = sb_[1];
    if (command == kPurgeData) {
      // The line's stale input is what a purge is for.
      tcflush(tty_, TCIFLUSH);
    }
    replies->insert(replies->end(), {kIac, kSb, kComPort, static_cast<uint8_t>(command + kServerOffset)});
    Escape(sb_.data() + 2, sb_.size() - 2, replies);
    replies->insert(replies->end(), {kIac, kSe});
  }

  int tty_;
  State state_ = kData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> sb_;
  bool answered_[256 * 4] = {};
};

}  // namespace

TcpFront::~TcpFront() { Stop(); }

std::string TcpFront::Url() const {
  return std::string(rfc2217_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
}

bool TcpFront::Listen(uint16_t port, bool rfc2217, std::string* error) {
  rfc2217_ = rfc2217;
  UniqueFd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) {
    *error = Reason("socket");
    return false;
  }
  const int one = 1;
  setsockopt(sock.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = Reason("bind");
    return false;
  }
  if (listen(sock.Get(), 4) != 0) {
    *error = Reason("listen");
    return false;
  }
  socklen_t size = sizeof address;
  getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  listener_ = std::move(sock);
  return true;
}

bool TcpFront::Start(const std::string& ttyPath, std::string* error) {
  UniqueFd tty(open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!tty) {
    *error = Reason("open");
    return false;
  }
  termios line{};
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
    if (poll(fds + 1, 1, 0) > 0) return;
  }
}

void TcpFront::Serve(int client) {
  TelnetServerSide telnet(tty_.Get());
  if (rfc2217_ && !SendAll(client, telnet.Greeting())) return;
  uint8_t buffer[512];
  for (;;) {
    pollfd fds[3] = {{client, POLLIN, 0}, {tty_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents != 0) return;
    if (fds[0].revents != 0) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      std::vector<uint8_t> data;
      std::vector<uint8_t> replies;
      if (rfc2217_) {
        telnet.Feed(buffer, static_cast<std::size_t>(n), &data, &replies);
      } else {
        data.assign(buffer, buffer + n);
      }
      if (!replies.empty() && !SendAll(client, replies)) return;
      std::size_t done = 0;
      while (done < data.size()) {
        const ssize_t w = write(tty_.Get(), data.data() + done, data.size() - done);
        if (w > 0) {
          done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
          return;
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(tty_.Get(), buffer, sizeof buffer);
      if (n > 0) {
        std::vector<uint8_t> out;
        if (rfc2217_) {
          Escape(buffer, static_cast<std::size_t>(n), &out);
        } else {
          out.assign(buffer, buffer + n);
        }
        if (!SendAll(client, out)) return;
      }
    } else if (fds[1].revents != 0) {
      return;  // the simulated line hung up
    }
  }
}

}  // namespace veltrane
