// The simulated reader served on a TCP port of its own, as a serial device
// server would serve it: raw (the line's bytes and nothing else) or RFC 2217
// (telnet with the COM-PORT option: line settings acknowledged, purges
// carried out, 0xFF escaped). One client at a time; a new one waits until
// the previous one has gone; in TLS when given a certificate, as a device
// server with an encrypted accepter serves it. Lets scale tests run many
// network readers without a device server in front of each.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/unique_fd.h"
#include "tools/reader-sim/tls_server.h"

namespace veltrane {

class TcpFront {
 public:
  TcpFront() = default;
  ~TcpFront();
  TcpFront(const TcpFront&) = delete;
  TcpFront& operator=(const TcpFront&) = delete;

  // Listens on 127.0.0.1:port (0: a free port); `tls` null: no TLS. False
  // with the reason.
  bool Listen(uint16_t port, bool rfc2217, std::shared_ptr<const TlsServerContext> tls, std::string* error);
  // Serves clients on a thread of its own, relaying to the line at `ttyPath`
  // (the simulator's pseudo-terminal).
  bool Start(const std::string& ttyPath, std::string* error);
  void Stop();

  uint16_t port() const { return port_; }
  // "tcp://127.0.0.1:<port>" or "rfc2217://127.0.0.1:<port>" ("tcp+tls://",
  // "rfc2217+tls://" in TLS).
  std::string Url() const;

 private:
  void Run();
  void Serve(int client);

  UniqueFd listener_;
  UniqueFd tty_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::thread thread_;
  uint16_t port_ = 0;
  bool rfc2217_ = false;
  std::shared_ptr<const TlsServerContext> tls_;
};

}  // namespace veltrane
