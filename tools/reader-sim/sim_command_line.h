// The veltrane-reader-sim command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_settings.h"
#include "tools/reader-sim/fault_mode.h"
#include "tools/reader-sim/reader_device.h"

namespace veltrane {

// The most readers one simulator process serves.
constexpr int kMostFleetReaders = 20000;
// The largest piece a reply goes out in: a UART's receive FIFO.
constexpr int kMostPieceBytes = 16;

struct SimCommandLine {
  int port = 0;          // 0: the first free number
  std::string aliasDir;  // empty: the default alias directory
  DeviceSettings settings = FactorySettings();
  FaultSetting fault;
  // Bytes a paced reply goes out in at a time (ReaderSimulatorOptions::piece).
  std::size_t piece = 1;
  bool printReceived = false;
  // Serve on this TCP port of 127.0.0.1 (0: any free one) instead of
  // registering a COM alias; RFC 2217 when rfc2217 is set.
  std::optional<uint16_t> tcpPort;
  // Several readers from this one process (TcpFleet): --tcp with a list of
  // ports, or --count N readers on consecutive ports from --tcp's (each on
  // a free port of its own from --tcp 0). Empty: the one reader above.
  std::vector<uint16_t> tcpPorts;
  bool rfc2217 = false;
  // With a TCP port: TLS with this certificate (chain) and key, PEM files.
  std::string tlsCert;
  std::string tlsKey;
  bool help = false;
};

extern const char kSimUsage[];

// Options as "--name value" or "--name=value". False with a message in
// *error for an unknown option or a bad value.
bool ParseSimCommandLine(const std::vector<std::string>& args, SimCommandLine* out,
                         std::string* error);

// 32 hex digits, optionally separated by blanks, ':' or '-'.
std::optional<DeviceSettings> ParseSettingsHex(const std::string& text);

}  // namespace veltrane
