// veltrane-run-config: prepares config.ini in the working directory for a
// first run against a simulated reader, so the newcomer finds its port
// already chosen. It goes through the tool's own config.ini code: a missing
// file is made exactly as the window makes it at its first start (the 14
// defaults), and a port is remembered only where none is ([CONFIG] Comm is
// 0); a port the user chose before is left alone. The port is still opened
// only by "打开串口".
//
// Usage: veltrane-run-config COM<n>
// Prints the port config.ini remembers afterwards ("COM<n>", or "COM0" for
// none). Exit status 0, 2 for a usage error, 1 when config.ini could not be
// written (the cause on standard error).
#include <cstdio>
#include <optional>
#include <string>

#include "common/decimal.h"
#include "config/config_file.h"
#include "device/device_settings.h"

namespace {

// "COM<n>" or "<n>", n from 1 to 255 as the port list numbers them.
std::optional<int> ParsePort(std::string text) {
  if (text.rfind("COM", 0) == 0) text.erase(0, 3);
  const std::optional<int> n = veltrane::ParseDigits(text, 255);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace veltrane;
  const std::optional<int> port = argc == 2 ? ParsePort(argv[1]) : std::nullopt;
  if (!port) {
    std::fputs("usage: veltrane-run-config COM<n>\n", stderr);
    return 2;
  }
  std::string path;
  DeviceSettings settings;
  FileStatus saved;
  int remembered = LoadConfig(path, settings, &saved);
  if (!saved.ok()) {
    std::fprintf(stderr, "veltrane-run-config: %s\n", ConfigSaveFailureText(saved).c_str());
    return 1;
  }
  if (remembered == 0) {
    saved = SavePortNumber(*port, path);
    if (!saved.ok()) {
      std::fprintf(stderr, "veltrane-run-config: %s\n", ConfigSaveFailureText(saved).c_str());
      return 1;
    }
    remembered = *port;
  }
  std::printf("COM%d\n", remembered);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
