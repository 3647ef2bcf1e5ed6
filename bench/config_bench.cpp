// How long config.ini takes to load and to save when it is large: a 50 MB
// file of unknown sections and keys with the tool's keys at its end, so
// every lookup has to pass all of it.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_file.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Taken from the first argument as megabytes, 50 when there is none; std::stoul throws on text
  // that is not a number.
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "veltrane-config-bench-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable string.
  const fs::path dir = ::mkdtemp(tmpl.data());
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  {
    std::string content;
    // A shift by 20 multiplies by 1 MiB: 50 gives 52,428,800 bytes.
    content.reserve(megabytes << 20);
    // Filler lines are added until the target size is reached, with a section header every 1000
    // keys.
    for (std::size_t i = 0; content.size() < (megabytes << 20); ++i) {
      if (i % 1000 == 0) content += "[Section" + std::to_string(i) + "]\r\n";
      content += "SomeKey" + std::to_string(i) + "=value " + std::to_string(i * 7) + "\r\n";
    }
    // The tool's keys go after all the filler, so any lookup of them passes the whole file.
    content += "[CONFIG]\r\nComm=3\r\n[OTHER]\r\nDelay=7\r\n";
    // Binary mode writes the \r\n line ends unchanged.
    std::ofstream(dir / "config.ini", std::ios::binary) << content;
  }
  const auto size = fs::file_size(dir / "config.ini");

  std::string path;
  veltrane::DeviceSettings settings;
  const auto t0 = std::chrono::steady_clock::now();
  const int port = veltrane::LoadConfig(path, settings);
  const auto t1 = std::chrono::steady_clock::now();
  const bool saved = veltrane::SaveConfig(settings, path).ok();
  const auto t2 = std::chrono::steady_clock::now();
  const bool portSaved = veltrane::SavePortNumber(port, path).ok();
  const auto t3 = std::chrono::steady_clock::now();

  std::printf("config.ini of %.1f MB: load %.3f s (Comm=%d, Delay=%d), save after a send %.3f s%s, "
              "save of Comm %.3f s%s\n",
              static_cast<double>(size) / (1 << 20), Seconds(t1 - t0), port,
              settings[veltrane::DeviceSettings::kDelay], Seconds(t2 - t1),
              saved ? "" : " (FAILED)", Seconds(t3 - t2), portSaved ? "" : " (FAILED)");
  // The old working directory is restored before the temporary one is removed.
  fs::current_path(old);
  fs::remove_all(dir);
  // Exits with 0 only if both saves succeed and Comm reads back as 3; Delay is printed but not
  // checked.
  return saved && portSaved && port == 3 ? 0 : 1;
}
