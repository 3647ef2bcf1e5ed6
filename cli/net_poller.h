// The few socket calls the network engine makes, without waiting anywhere
// but in Wait: non-blocking connects, sends and receives on many sockets,
// and one wait for all of them (epoll on Linux, WSAPoll on Windows). One
// implementation per platform (net_poller_linux.cpp, net_poller_win32.cpp);
// error codes are the platform's, as NetSocket's Errors() names them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "serial/net_link.h"

namespace veltrane::cli {

class NetPoller {
 public:
  using Handle = intptr_t;
  static constexpr Handle kNoHandle = -1;

  // What to wait for on one socket, and what came.
  struct Watch {
    Handle handle = kNoHandle;
    bool read = false;
    bool write = false;
    bool readable = false;
    bool writable = false;
    bool failed = false;  // an error or a hang-up: the next call says which
  };

  virtual ~NetPoller() = default;

  // A non-blocking connect under way (or done): 0 with *handle set, or the
  // error.
  virtual int StartConnect(const NetAddress& address, Handle* handle) = 0;
  // Once the socket is writable (or failed): 0 when connected, else the error.
  virtual int ConnectResult(Handle handle) = 0;
  // 0 with *sent >= 1, wouldBlock, or the error.
  virtual int Send(Handle handle, const uint8_t* data, std::size_t length, std::size_t* sent) = 0;
  // 0 with *got >= 1, wouldBlock, closed, or the error.
  virtual int Receive(Handle handle, uint8_t* buffer, std::size_t capacity, std::size_t* got) = 0;
  virtual void Close(Handle handle) = 0;
  // Waits until one of the watches is ready or the timeout: 0, or the error.
  // A platform whose waits count in milliseconds rounds the timeout up.
  virtual int Wait(std::vector<Watch>* watches, std::chrono::microseconds timeout) = 0;
};

// The platform's poller, with the codes of `errors`.
std::unique_ptr<NetPoller> CreateNetPoller(const NetErrorCodes& errors);

}  // namespace veltrane::cli
