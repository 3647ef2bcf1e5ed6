// Many simulated readers on TCP ports of their own, served by one thread:
// one listening socket per reader, at most one client each (a new one waits
// in the backlog until the previous one has gone), every reader's settings
// kept across clients. Raw or RFC 2217, as TcpFront, but without a
// pseudo-terminal per reader: the requests go straight to the reader's
// ReaderDevice, and each reply leaves paced at the line rate of 38400 baud,
// as a device server forwards what its line delivers; in TLS when given a
// certificate. So a benchmark of a
// thousand network readers measures the tool, not a thousand simulators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "device/device_settings.h"
#include "tools/reader-sim/fault_mode.h"
#include "tools/reader-sim/reader_device.h"
#include "tools/reader-sim/tls_server.h"

namespace veltrane {

struct TcpFleetOptions {
  // One reader per entry; 0 takes a free port.
  std::vector<uint16_t> ports;
  bool rfc2217 = false;
  // Null: no TLS.
  std::shared_ptr<const TlsServerContext> tls;
  DeviceSettings settings = FactorySettings();
  FaultSetting fault;
  // Called on the serving thread with the reader's index and each request
  // it accepts, before it is answered.
  std::function<void(std::size_t reader, const std::vector<uint8_t>& frame)> onRequest;
};

class TcpFleet {
 public:
  explicit TcpFleet(TcpFleetOptions options);
  ~TcpFleet();
  TcpFleet(const TcpFleet&) = delete;
  TcpFleet& operator=(const TcpFleet&) = delete;

  // Listens on 127.0.0.1 on every port. False with the reason.
  bool Listen(std::string* error);
  // Serves on a thread of its own.
  bool Start(std::string* error);
  void Stop();

  // "tcp://127.0.0.1:<port>" (or rfc2217://, and with "+tls" after either
  // in TLS) for each reader, in order.
  std::vector<std::string> Urls() const;

 private:
  struct Reader;
  void Run();

  TcpFleetOptions options_;
  std::vector<std::unique_ptr<Reader>> readers_;
  UniqueFd epoll_;
  UniqueFd wake_;  // an eventfd that ends the thread
  std::thread thread_;
};

}  // namespace veltrane
