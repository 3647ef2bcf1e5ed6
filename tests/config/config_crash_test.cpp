/*
 * Checks that a save killed at any moment leaves config.ini whole. A forked child saves two
 * different records in turn forever, and the parent kills it with SIGKILL after a random pause
 * under 20 ms. The file must then load as one of the two, over 30 rounds with a fixed seed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "config/config_file.h"
#include "temp_dir.h"

namespace veltrane {
namespace {

using F = DeviceSettings;

// Derives every field from base, so bases 10 and 201 differ; base 10 gives channel 2, sensitivity
// 2, delay 10 and password 1010.
DeviceSettings Sent(uint8_t base) {
  DeviceSettings s;
  s[F::kWorkMode] = base & 1;
  s[F::kTriggerMode] = 1;
  s[F::kChannelCount] = 1;
  s[F::kChannels] = 1 + base % 3;
  s[F::kKeepAlive] = base & 1;
  s[F::kCardSync] = (base >> 1) & 1;
  s[F::kSensitivity] = base % 8;
  s[F::kWiegand] = 1 + base % 2;
  s[F::kRemote] = base & 1;
  s[F::kDelay] = base;
  s.SetPassword(static_cast<uint16_t>(1000 + base));
  return s;
}

DeviceSettings Loaded() {
  std::string path;
  DeviceSettings s;
  LoadConfig(path, s);
  return s;
}

// The program killed at a random moment while it saves: the next start sees
// one whole set of settings, the one before or the one being saved.
TEST(ConfigCrash, KilledSaveLeavesOneWholeSetOfSettings) {
  TempDir dir;
  const DeviceSettings a = Sent(10), b = Sent(201);
  std::string path;
  DeviceSettings scratch;
  LoadConfig(path, scratch);
  SaveConfig(a, path);
  const DeviceSettings loaded_a = Loaded();
  SaveConfig(b, path);
  const DeviceSettings loaded_b = Loaded();
  // The loaded records are the reference because a save followed by a load does not bring back
  // every byte as it was set.
  ASSERT_NE(loaded_a, loaded_b);

  std::mt19937 rng(42);
  for (int round = 0; round < 30; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) SaveConfig(i % 2 ? a : b, path);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const DeviceSettings now = Loaded();
    EXPECT_TRUE(now == loaded_a || now == loaded_b) << "round " << round;
  }
}

}  // namespace
}  // namespace veltrane
