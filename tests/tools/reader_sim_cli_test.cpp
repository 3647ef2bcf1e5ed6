// veltrane-reader-sim as a program: it registers as a COM alias, answers on
// its pty, logs what it received, and cleans up when it ends.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/frames.h"
#include "serial/port_list.h"
#include "tests/support/pty_client.h"
#include "tests/support/temp_dir.h"
#include "tools/reader-sim/reader_device.h"

// Passed to posix_spawn, so the child inherits the test's environment.
extern char** environ;

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using test::kPatience;
using test::PtyClient;
using test::ToBytes;
using Bytes = std::vector<uint8_t>;

// The simulator as a child process with its standard output on a pipe.
class SimProcess {
 public:
  // If pipe2 fails, pid_ stays -1 and started() is false. dup2 gives the child a copy of the write
  // end without close-on-exec as its stdout, while O_CLOEXEC keeps the original pipe descriptors
  // out of the child.
  explicit SimProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // argv[0] is the program path itself.
    args.insert(args.begin(), READER_SIM_PATH);
    std::vector<char*> argv;
    // data() yields mutable pointers into args, which outlives the posix_spawn call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, READER_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Without closing the parent's copy of the write end, the read end would never see end of
    // output after the child exits.
    close(out[1]);
    out_ = out[0];
  }
  // Wait sets pid_ to -1 once it has reaped the child, so the destructor only kills and reaps a
  // child not yet collected.
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // One line of output without its end; nullopt at end of output or timeout.
  std::optional<std::string> ReadLine() {
    // buffer_ keeps the bytes after the first newline for the next call. Each call waits at most
    // kPatience.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // A poll timeout or interruption goes back to the top to recheck the deadline and the
      // buffer.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      // 0 means the child's stdout is closed and no more lines will come.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void Signal(int sig) { kill(pid_, sig); }

  // The exit status, or nullopt if it did not end in time (or was killed).
  std::optional<int> Wait() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// "COM7 /dev/pts/3" -> (7, "/dev/pts/3")
std::pair<int, std::string> SplitFirstLine(const std::string& line) {
  const auto blank = line.find(' ');
  // A line without the COM prefix or without a blank gives {0, ""}. The blank appended before
  // ParsePortNumber matches the "COM7 " form that port items show.
  if (line.rfind("COM", 0) != 0 || blank == std::string::npos) return {0, ""};
  return {ParsePortNumber(line.substr(0, blank) + " "), line.substr(blank + 1)};
}

class ReaderSimCli : public ::testing::Test {
 protected:
  // The port map as the tool would see it with only our aliases in it.
  PortMapSources AliasOnlyMap() const {
    PortMapSources sources;
    sources.sysfsRoot = (root_ / "no-sys").string();
    sources.devRoot = (root_ / "no-dev").string();
    sources.aliasDir = alias_dir_;
    return sources;
  }

  test::TempDir dir_;
  const fs::path root_{dir_.path()};
  const std::string alias_dir_ = (root_ / "ports").string();
};

TEST_F(ReaderSimCli, RegistersAnswersLogsAndCleansUp) {
  // The record is given as 32 hex digits in two groups. The reply must carry byte i = 0x30 + i.
  SimProcess sim({"--port", "7", "--alias-dir", alias_dir_, "--print-received", "--settings",
                  "30313233343536373839 3a3b3c3d3e3f"});
  ASSERT_TRUE(sim.started());
  const auto first = sim.ReadLine();
  ASSERT_TRUE(first);
  const auto [number, device] = SplitFirstLine(*first);
  EXPECT_EQ(number, 7) << *first;
  ASSERT_FALSE(device.empty()) << *first;

  // Exactly one listed item, "COM7 ", whose device is the pseudo-terminal the simulator printed.
  const auto ports = ListSerialPorts(AliasOnlyMap());
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].ItemText(), "COM7 ");
  EXPECT_EQ(ports[0].device, device);

  PtyClient client(device);
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.Write(BuildReadRequest()));
  DeviceSettings expected;
  for (std::size_t i = 0; i < DeviceSettings::kSize; ++i) expected[i] = static_cast<uint8_t>(0x30 + i);
  EXPECT_EQ(client.Read(kSettingsReplySize), ToBytes(BuildSettingsReply(expected)));
  // With --print-received, the simulator prints each request it took in FormatHex form.
  EXPECT_EQ(sim.ReadLine(), "21 09 FF FA 01 27 00 0B 0D");

  // SIGTERM must give a clean exit with status 0 that also removes the COM7 link.
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_FALSE(fs::is_symlink(fs::path(alias_dir_) / "COM7"));
}

TEST_F(ReaderSimCli, TakesAFreeNumberAndEndsWhenUnplugged) {
  // A dangling alias (an adapter that is not plugged in) keeps its number.
  fs::create_directories(alias_dir_);
  fs::create_symlink(root_ / "missing-adapter", fs::path(alias_dir_) / "COM1");
  PortMapSources sources;
  sources.aliasDir = alias_dir_;
  // The dangling COM1 link still counts as taken, so the first free number is at least 2.
  const int free = FirstFreePortNumber(sources);
  ASSERT_GT(free, 1);

  // With hangup:4, a request gets 4 reply bytes before the line goes away. The simulator must then
  // exit 0 by itself and remove only its own alias.
  SimProcess sim({"--alias-dir", alias_dir_, "--fault", "hangup:4"});
  ASSERT_TRUE(sim.started());
  const auto first = sim.ReadLine();
  ASSERT_TRUE(first);
  const auto [number, device] = SplitFirstLine(*first);
  EXPECT_EQ(number, free) << *first;

  // A second simulator meanwhile takes another number.
  SimProcess other({"--alias-dir", alias_dir_});
  const auto otherLine = other.ReadLine();
  ASSERT_TRUE(otherLine);
  EXPECT_NE(SplitFirstLine(*otherLine).first, number);
  other.Signal(SIGINT);
  EXPECT_EQ(other.Wait(), 0);

  PtyClient client(device);
  ASSERT_TRUE(client.Write(BuildWriteRequest(FactorySettings())));
  EXPECT_EQ(client.Read(kAcknowledgementSize).size(), 4u);
  EXPECT_TRUE(client.hung_up());
  EXPECT_EQ(sim.Wait(), 0) << "ends by itself once unplugged";
  EXPECT_FALSE(fs::is_symlink(fs::path(alias_dir_) / ("COM" + std::to_string(number))));
  EXPECT_TRUE(fs::is_symlink(fs::path(alias_dir_) / "COM1")) << "the user's alias stays";
}

// The pseudo-terminals a killed simulator leaves for the taking: opened
// (and held) until one has the dead simulator's path, as a stranger's
// terminal would get it.
class PtyHoard {
 public:
  // Each pseudo-terminal stays open, so the slave path cannot be handed out again. Opening stops
  // at the wanted path, at an open failure, or after 64 attempts. All descriptors are closed only
  // in the destructor.
  explicit PtyHoard(const std::string& wanted) {
    for (int i = 0; i < 64; ++i) {
      const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) break;
      fds_.push_back(fd);
      if (grantpt(fd) == 0 && unlockpt(fd) == 0 && ptsname(fd) && wanted == ptsname(fd)) {
        reused_ = true;
        break;
      }
    }
  }
  ~PtyHoard() {
    for (int fd : fds_) close(fd);
  }
  PtyHoard(const PtyHoard&) = delete;
  PtyHoard& operator=(const PtyHoard&) = delete;
  bool reused() const { return reused_; }

 private:
  std::vector<int> fds_;
  bool reused_ = false;
};

// Killed without a chance to clean up, a simulator's alias must not live on:
// the pseudo-terminal it named may belong to someone else by now.
TEST_F(ReaderSimCli, AliasOfAKilledSimulatorIsNeverListed) {
  SimProcess sim({"--alias-dir", alias_dir_});
  const auto line = sim.ReadLine();
  ASSERT_TRUE(line);
  const auto [number, device] = SplitFirstLine(*line);
  ASSERT_GT(number, 0) << *line;
  ASSERT_EQ(ListSerialPorts(AliasOnlyMap()).size(), 1u);
  // SIGKILL leaves the alias link behind, and Wait gives nullopt because the child did not exit on
  // its own.
  sim.Signal(SIGKILL);
  EXPECT_EQ(sim.Wait(), std::nullopt);

  {
    PtyHoard stranger(device);
    // The listing must be empty whether or not the stranger got the dead simulator's path.
    EXPECT_TRUE(ListSerialPorts(AliasOnlyMap()).empty())
        << (stranger.reused() ? "the stranger got " : "nobody got ") << device;
    EXPECT_EQ(DevicePathForPort(number, AliasOnlyMap()), "");
  }
  // symlink_status looks at the link itself, so even a dangling link would count as existing here.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(alias_dir_) / ("COM" + std::to_string(number)))))
      << "the dead alias is removed";
}

TEST_F(ReaderSimCli, TwoSimulatorsNeverShareADevice) {
  // The first simulator is killed, so its alias stays behind. reset closes its pipe before the
  // next two start.
  auto first = std::make_unique<SimProcess>(std::vector<std::string>{"--alias-dir", alias_dir_});
  const auto firstLine = first->ReadLine();
  ASSERT_TRUE(firstLine);
  first->Signal(SIGKILL);
  first->Wait();
  first.reset();

  // The next simulator most likely gets the same pseudo-terminal.
  SimProcess second({"--alias-dir", alias_dir_});
  const auto secondLine = second.ReadLine();
  ASSERT_TRUE(secondLine);
  SimProcess third({"--alias-dir", alias_dir_});
  const auto thirdLine = third.ReadLine();
  ASSERT_TRUE(thirdLine);

  const std::vector<PortItem> items = ListSerialPorts(AliasOnlyMap());
  // Exactly two items must be listed: the killed simulator's alias must not appear. Their devices
  // must also differ, and each printed number must resolve to the device printed with it.
  ASSERT_EQ(items.size(), 2u) << *firstLine << " / " << *secondLine << " / " << *thirdLine;
  EXPECT_NE(items[0].device, items[1].device);
  for (const auto& l : {*secondLine, *thirdLine}) {
    const auto [number, device] = SplitFirstLine(l);
    EXPECT_EQ(DevicePathForPort(number, AliasOnlyMap()), device) << l;
  }
}

TEST_F(ReaderSimCli, RefusesBadOptionsAndATakenNumber) {
  fs::create_directories(alias_dir_);
  const fs::path taken = fs::path(alias_dir_) / "COM3";
  // A user alias already holds COM3 and points at a path outside the test directory.
  fs::create_symlink("/dev/ttyUSB0", taken);
  SimProcess clash({"--port", "3", "--alias-dir", alias_dir_});
  // Asked for a taken number, the simulator exits with status 1. An unknown fault below exits with
  // status 2. Neither run needs its output read.
  EXPECT_EQ(clash.Wait(), 1);
  EXPECT_EQ(fs::read_symlink(taken), "/dev/ttyUSB0") << "never replaced";

  SimProcess unknown({"--fault", "melt", "--alias-dir", alias_dir_});
  EXPECT_EQ(unknown.Wait(), 2);
}

}  // namespace
}  // namespace veltrane
