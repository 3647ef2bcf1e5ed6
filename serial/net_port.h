// The platform half of a port that is a serial device server on the network
// (see port_url.h), and the device CSerialPort uses by default: a local
// serial port for a device path, a network port for a URL.
#pragma once

#include <chrono>
#include <memory>

#include "serial/port_device.h"

namespace veltrane {

struct NetLimits {
  // The whole open: looking the host up, connecting and (RFC 2217 mode)
  // settling the line share this one limit. A server that does not accept
  // within it fails like a port that will not open; one that accepts but
  // does not settle the line in what is left fails like a line that will
  // not take its settings.
  std::chrono::milliseconds open{3000};
};

// The network port of this platform (net_link.cpp over the platform's socket).
std::unique_ptr<PortDevice> CreateNetPortDevice(NetLimits limits = {});

// Opens URLs with `network` and everything else with `local`; the signals
// go to both, so either can wait on them.
std::unique_ptr<PortDevice> CreateSwitchingPortDevice(std::unique_ptr<PortDevice> local,
                                                      std::unique_ptr<PortDevice> network);

// The local serial port of this platform behind URLs' network port.
std::unique_ptr<PortDevice> CreateSystemPortDevice();

}  // namespace veltrane
