/*
 * Runs the engine's network sockets on Winsock. It does non-blocking TCP connects, sends and
 * receives, and waits on a list of watches with WSAPoll. A "would block" result and an orderly
 * close are turned into the caller's own codes from NetErrorCodes. A Handle is the SOCKET cast:
 * StartConnect makes one, the caller waits for it to be writable, ConnectResult reads the outcome,
 * and Close releases it. Between calls the poller keeps only the error codes and a WSAPOLLFD array
 * that each Wait reuses.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "cli/net_poller.h"

namespace veltrane::cli {

namespace {

class WinsockPoller final : public NetPoller {
 public:
  explicit WinsockPoller(const NetErrorCodes& errors) : errors_(errors) {}

  int StartConnect(const NetAddress& address, Handle* handle) override {
    sockaddr_storage storage{};
    // An address longer than sockaddr_storage is refused here, so the memcpy below cannot write
    // past the storage.
    if (address.address.size() > sizeof storage) return WSAEADDRNOTAVAIL;
    std::memcpy(&storage, address.address.data(), address.address.size());
    const SOCKET s = ::socket(address.family, address.socketType, address.protocol);
    if (s == INVALID_SOCKET) return WSAGetLastError();
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // On a non-blocking socket a connect normally reports WSAEWOULDBLOCK; that means the connect
    // has started, so the handle is returned and the outcome is read later through ConnectResult.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&storage), static_cast<int>(address.address.size())) != 0) {
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
        ::closesocket(s);
        return error;
      }
    }
    *handle = static_cast<Handle>(s);
    return 0;
  }

  // SO_ERROR gives 0 for a connect that succeeded, or the error of the pending connect; a failing
  // getsockopt returns its own code instead.
  int ConnectResult(Handle handle) override {
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
        0)
      return WSAGetLastError();
    return error;
  }

  // *sent is written only when bytes went out; on any other result the caller's value is left as
  // it was.
  int Send(Handle handle, const uint8_t* data, std::size_t length, std::size_t* sent) override {
    const int n = ::send(static_cast<SOCKET>(handle), reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
    if (n > 0) {
      *sent = static_cast<std::size_t>(n);
      return 0;
    }
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? errors_.wouldBlock : error;
  }

  int Receive(Handle handle, uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
    const int n = ::recv(static_cast<SOCKET>(handle), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (n > 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    // recv returning 0 means the peer shut down in order, which the caller sees as errors_.closed.
    if (n == 0) return errors_.closed;
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? errors_.wouldBlock : error;
  }

  void Close(Handle handle) override { ::closesocket(static_cast<SOCKET>(handle)); }

  int Wait(std::vector<Watch>* watches, std::chrono::microseconds wait) override {
    // Rounded up so the wait never ends early: 1500 µs becomes 2 ms, while 0 stays 0 and just
    // polls.
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wait);
    fds_.resize(watches->size());
    for (std::size_t i = 0; i < watches->size(); ++i) {
      const Watch& w = (*watches)[i];
      fds_[i].fd = static_cast<SOCKET>(w.handle);
      fds_[i].events = static_cast<SHORT>((w.read ? POLLRDNORM : 0) | (w.write ? POLLWRNORM : 0));
      fds_[i].revents = 0;
    }
    // With nothing to watch, the wait still lasts the timeout, so a caller's loop keeps its pace.
    if (fds_.empty()) {
      ::Sleep(static_cast<DWORD>(timeout.count()));
      return 0;
    }
    const int n = ::WSAPoll(fds_.data(), static_cast<ULONG>(fds_.size()), static_cast<INT>(timeout.count()));
    if (n == SOCKET_ERROR) return WSAGetLastError();
    // fds_[i] matches watches[i]; a failed entry may also show as readable or writable.
    for (std::size_t i = 0; i < watches->size(); ++i) {
      Watch& w = (*watches)[i];
      w.readable = (fds_[i].revents & POLLRDNORM) != 0;
      w.writable = (fds_[i].revents & POLLWRNORM) != 0;
      w.failed = (fds_[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return 0;
  }

 private:
  // Held by reference: the NetErrorCodes passed in must outlive the poller.
  const NetErrorCodes& errors_;
  std::vector<WSAPOLLFD> fds_;
};

}  // namespace

std::unique_ptr<NetPoller> CreateNetPoller(const NetErrorCodes& errors) {
  return std::make_unique<WinsockPoller>(errors);
}

}  // namespace veltrane::cli
