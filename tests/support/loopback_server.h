// A device server played by the test on 127.0.0.1, on a port of its own:
// the test decides what it says and when, so a slow or silent server is a
// choice of the test, never a matter of timing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"

namespace veltrane::test {

using Bytes = std::vector<uint8_t>;

class LoopbackServer {
 public:
  // backlog 0 and FillBacklog(): nobody is accepted any more.
  explicit LoopbackServer(int backlog = 4);
  // Ends the play (it sees stopping()) and waits for it.
  ~LoopbackServer() { Join(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // What the play recorded may be read after this.
  void Join();
  std::string Url(const char* scheme) const;
  uint16_t port() const { return port_; }
  bool stopping() const { return stop_.load(); }

  // Runs `play` on a thread of its own with the first client accepted.
  void Play(std::function<void(int client, LoopbackServer& self)> play);
  // Fills the accept queue with connections nobody accepts: the kernel then
  // drops further attempts, and a connect neither succeeds nor fails.
  void FillBacklog();

 private:
  UniqueFd sock_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<UniqueFd> fillers_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nobody listens on: a connect is refused at once.
uint16_t ClosedLoopbackPort();

bool SendAll(int fd, const Bytes& bytes);
// Reads until `enough` holds for what came, the peer closes (then `closed`
// is set when given), or patience runs out.
Bytes ReceiveUntil(int fd, const std::function<bool(const Bytes&)>& enough, bool* closed = nullptr);

}  // namespace veltrane::test
