// What the config tests save and count, shared by their files.
#pragma once

#include <filesystem>
#include <iterator>
#include <string>

#include "device/device_settings.h"

namespace veltrane {

// A record as a send leaves it, different from the defaults in every key.
inline DeviceSettings SomeSettings() {
  using F = DeviceSettings;
  DeviceSettings s;
  s[F::kTriggerMode] = 1;
  s[F::kChannelCount] = 1;
  s[F::kChannels] = 2;
  s[F::kWiegand] = 2;
  s[F::kDelay] = 9;
  s.SetPassword(4242);
  return s;
}

// How many entries a directory holds (a left-over temporary file shows).
inline std::size_t Entries(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
}

}  // namespace veltrane
