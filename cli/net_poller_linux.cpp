#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "cli/net_poller.h"

namespace veltrane::cli {

namespace {

// The wait is one epoll set that lives as long as the poller: a socket is
// added once, changed only when what the engine waits for on it changes,
// and the kernel looks at the sockets that became ready instead of at all
// of them on every turn (a poll of 256 sockets costs the kernel 256 looks
// each time any byte arrives). The set is level-triggered, as poll is, so a
// socket the engine does not read this turn is reported again next turn.
// Without an epoll set (the descriptors ran out when the poller was made)
// the wait falls back to poll.
class LinuxPoller final : public NetPoller {
 public:
  explicit LinuxPoller(const NetErrorCodes& errors)
      : errors_(errors), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~LinuxPoller() override {
    if (epoll_ >= 0) ::close(epoll_);
  }
  LinuxPoller(const LinuxPoller&) = delete;
  LinuxPoller& operator=(const LinuxPoller&) = delete;

  int StartConnect(const NetAddress& address, Handle* handle) override {
    sockaddr_storage storage{};
    if (address.address.size() > sizeof storage) return EADDRNOTAVAIL;
    std::memcpy(&storage, address.address.data(), address.address.size());
    const int fd = ::socket(address.family, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) return errno;
    // Request frames are a few bytes each: no waiting to fill a segment.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), static_cast<socklen_t>(address.address.size())) !=
            0 &&
        errno != EINPROGRESS) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    *handle = fd;
    return 0;
  }

  int ConnectResult(Handle handle) override {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }

  int Send(Handle handle, const uint8_t* data, std::size_t length, std::size_t* sent) override {
    for (;;) {
      const ssize_t n = ::send(static_cast<int>(handle), data, length, MSG_NOSIGNAL);
      if (n > 0) {
        *sent = static_cast<std::size_t>(n);
        return 0;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return errors_.wouldBlock;
      return n < 0 ? errno : errors_.wouldBlock;
    }
  }

  int Receive(Handle handle, uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::recv(static_cast<int>(handle), buffer, capacity, 0);
      if (n > 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      if (n == 0) return errors_.closed;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return errors_.wouldBlock;
      return errno;
    }
  }

  void Close(Handle handle) override {
    const int fd = static_cast<int>(handle);
    // Out of the set before it closes: a copy of the socket held elsewhere
    // (a child between fork and exec) would keep it in the set, reporting
    // under a number the next socket may take.
    if (Listed(fd)) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    Forget(fd);
    ::close(fd);
  }

  int Wait(std::vector<Watch>* watches, std::chrono::microseconds timeout) override {
    return epoll_ >= 0 ? WaitEpoll(watches, timeout) : WaitPoll(watches, timeout);
  }

 private:
  // What the set holds for one descriptor, and where it is in this turn's
  // watches.
  struct Entry {
    uint32_t events = 0;
    std::size_t listed = kNotListed;  // in registered_
    uint64_t turn = 0;                // the last turn that watched it
    std::size_t watch = 0;            // its place in that turn's watches
  };
  static constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);

  Entry& EntryOf(int fd) {
    if (static_cast<std::size_t>(fd) >= entries_.size()) entries_.resize(static_cast<std::size_t>(fd) + 1);
    return entries_[static_cast<std::size_t>(fd)];
  }

  bool Listed(int fd) const {
    return fd >= 0 && static_cast<std::size_t>(fd) < entries_.size() &&
           entries_[static_cast<std::size_t>(fd)].listed != kNotListed;
  }

  void Forget(int fd) {
    if (!Listed(fd)) return;
    Entry& e = entries_[static_cast<std::size_t>(fd)];
    const int last = registered_.back();
    registered_[e.listed] = last;
    entries_[static_cast<std::size_t>(last)].listed = e.listed;
    registered_.pop_back();
    e = Entry{};
  }

  int WaitEpoll(std::vector<Watch>* watches, std::chrono::microseconds timeout) {
    ++turn_;
    for (std::size_t i = 0; i < watches->size(); ++i) {
      Watch& w = (*watches)[i];
      w.readable = w.writable = w.failed = false;
      const int fd = static_cast<int>(w.handle);
      if (fd < 0) {
        w.failed = true;  // as poll says POLLNVAL
        continue;
      }
      Entry& e = EntryOf(fd);
      e.turn = turn_;
      e.watch = i;
      const uint32_t events = (w.read ? EPOLLIN : 0u) | (w.write ? EPOLLOUT : 0u);
      if (e.listed != kNotListed && e.events == events) continue;
      epoll_event change{};
      change.events = events;
      change.data.fd = fd;
      if (e.listed == kNotListed) {
        // Already in the set (its number closed and taken again without
        // Close): changed instead.
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &change) != 0 &&
            (errno != EEXIST || ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &change) != 0)) {
          w.failed = true;  // not a socket that can be waited for
          continue;
        }
        e.listed = registered_.size();
        registered_.push_back(fd);
      } else if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &change) != 0) {
        w.failed = true;
        continue;
      }
      e.events = events;
    }
    // A socket no longer watched leaves the set: a hang-up on it would
    // otherwise end every wait at once.
    for (std::size_t k = registered_.size(); k-- > 0;) {
      const int fd = registered_[k];
      if (entries_[static_cast<std::size_t>(fd)].turn == turn_) continue;
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      Forget(fd);
    }
    // A watch that already failed ends the wait at once, as poll would.
    bool failedAlready = false;
    for (const Watch& w : *watches) failedAlready = failedAlready || w.failed;
    ready_.resize(std::max<std::size_t>(1, registered_.size()));
    const int n = EpollWait(failedAlready ? std::chrono::microseconds(0) : timeout);
    if (n < 0) return errno == EINTR ? 0 : errno;
    for (int k = 0; k < n; ++k) {
      const epoll_event& event = ready_[static_cast<std::size_t>(k)];
      if (!Listed(event.data.fd)) continue;
      const Entry& e = entries_[static_cast<std::size_t>(event.data.fd)];
      if (e.turn != turn_) continue;
      Watch& w = (*watches)[e.watch];
      const uint32_t events = event.events;
      w.readable = (events & EPOLLIN) != 0;
      w.writable = (events & EPOLLOUT) != 0;
      w.failed = (events & (EPOLLERR | EPOLLHUP)) != 0;
    }
    return 0;
  }

  // The engine waits for a reply's bytes to cross the reader's line, a
  // fraction of a millisecond each: the wait takes the timeout to the
  // microsecond where the kernel can (epoll_pwait2, Linux 5.11), rounded up
  // to the millisecond where it cannot.
  int EpollWait(std::chrono::microseconds timeout) {
    const int capacity = static_cast<int>(ready_.size());
    if (fine_waits_) {
      const timespec t = Timespec(timeout);
      const int n = ::epoll_pwait2(epoll_, ready_.data(), capacity, &t, nullptr);
      if (n >= 0 || errno == EINTR) return n;
      // An older kernel (ENOSYS), or a sandbox that refuses the call it does
      // not know (EPERM): the millisecond wait from now on.
      fine_waits_ = false;
    }
    return ::epoll_wait(epoll_, ready_.data(), capacity,
                        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count()));
  }

  static timespec Timespec(std::chrono::microseconds timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds.count());
    t.tv_nsec = static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count());
    return t;
  }

  int WaitPoll(std::vector<Watch>* watches, std::chrono::microseconds timeout) {
    fds_.resize(watches->size());
    for (std::size_t i = 0; i < watches->size(); ++i) {
      const Watch& w = (*watches)[i];
      fds_[i] = {static_cast<int>(w.handle),
                 static_cast<short>((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0)), 0};
    }
    const timespec t = Timespec(timeout);
    const int n = ::ppoll(fds_.data(), fds_.size(), &t, nullptr);
    if (n < 0) return errno == EINTR ? 0 : errno;
    for (std::size_t i = 0; i < watches->size(); ++i) {
      Watch& w = (*watches)[i];
      w.readable = (fds_[i].revents & POLLIN) != 0;
      w.writable = (fds_[i].revents & POLLOUT) != 0;
      w.failed = (fds_[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return 0;
  }

  const NetErrorCodes& errors_;
  const int epoll_;
  uint64_t turn_ = 0;
  std::vector<Entry> entries_;   // by descriptor
  std::vector<int> registered_;  // the descriptors in the set
  std::vector<epoll_event> ready_;
  bool fine_waits_ = true;  // until the kernel says it has no epoll_pwait2
  std::vector<pollfd> fds_;
};

}  // namespace

std::unique_ptr<NetPoller> CreateNetPoller(const NetErrorCodes& errors) {
  return std::make_unique<LinuxPoller>(errors);
}

}  // namespace veltrane::cli
