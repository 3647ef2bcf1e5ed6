// The reader as the tool sees it, without any line: keeps its settings,
// answers each request, and shapes the answer by the fault mode. Sending the
// answer (pacing, pauses, hang-up) is the line's job, ReaderSimulator.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_settings.h"
#include "tools/reader-sim/fault_mode.h"
#include "tools/reader-sim/request_parser.h"

namespace veltrane {

// The record a reader fresh from the box holds, the same as the tool's
// configuration defaults: read number, automatic trigger, channel 1,
// sensitivity high with enhancement, Wiegand 26, remote on, delay 5,
// password 57203.
DeviceSettings FactorySettings();

struct SimReply {
  std::vector<uint8_t> bytes;
  std::size_t splitAt = 0;  // nonzero: pause before sending bytes[splitAt]
  std::chrono::milliseconds pause{0};
};

class ReaderDevice {
 public:
  explicit ReaderDevice(const DeviceSettings& initial = FactorySettings(), FaultSetting fault = {})
      : settings_(initial), fault_(fault) {}

  // The answer to one request; nullopt when the reader stays silent. A
  // write request's record is taken over unless the fault refuses it.
  std::optional<SimReply> Handle(const ReaderRequest& request);

  const DeviceSettings& settings() const { return settings_; }
  const FaultSetting& fault() const { return fault_; }

 private:
  void Shape(SimReply& reply) const;

  DeviceSettings settings_;
  FaultSetting fault_;
};

}  // namespace veltrane
