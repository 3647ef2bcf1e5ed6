// Arbitrary config.ini content: loading, reading any key, and writing keys
// back must never crash, and a written value must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "config/config_file.h"
#include "config/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // config.ini in the current directory, as the tool has it.
  const std::string path = veltrane::MakeConfigPath();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string configPath;
  veltrane::DeviceSettings settings;
  veltrane::LoadConfig(configPath, settings);

  // A section and key taken from the input itself, so odd names are tried.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string section = text.substr(0, size % 7);
  const std::string key = text.substr(size % 7, size % 5);
  (void)veltrane::GetProfileInt(section, key, 0, path);

  // Saving syncs every write to disk; do it for one input in eight so the
  // reader, where hostile content meets the code, gets most of the time.
  if (size % 8 == 0) {
    veltrane::SaveConfig(settings, path);
    veltrane::SavePortNumber(7, path);
    if (veltrane::GetProfileInt("CONFIG", "Comm", 0, path) != 7) std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
