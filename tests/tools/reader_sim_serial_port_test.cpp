// The tool's real serial port against the simulated reader, found the way
// the tool finds it: the simulator registers a COM alias and the port opens
// whatever the port map says that number is.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/message_box.h"
#include "common/ui_call.h"
#include "device/frames.h"
#include "serial/port_list.h"
#include "serial/serial_port.h"
#include "tests/support/temp_dir.h"
#include "tools/reader-sim/port_alias.h"
#include "tools/reader-sim/reader_device.h"
#include "tools/reader-sim/reader_simulator.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr std::chrono::seconds kPatience{10};

// Collects the bytes the port delivers, as the dialog's handler would.
class ByteOwner : public PortOwner, public MessageBoxes {
 public:
  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == WM_PORT_RXCHAR) {
      bytes_.push_back(static_cast<uint8_t>(wParam));
      l_params_.push_back(lParam);
    }
    cv_.notify_all();
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes* PortMessageBoxes() override { return this; }
  void Show(const std::string&, const std::string&, BoxIcon) override {}

  // What arrived once `count` bytes are in, or after the patience ran out.
  Bytes WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, kPatience, [&] { return bytes_.size() >= count; });
    return bytes_;
  }
  std::vector<intptr_t> LParams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return l_params_;
  }

 private:
  UiCall call_;  // no user-interface thread: notifications run inline
  std::mutex mutex_;
  std::condition_variable cv_;
  Bytes bytes_;
  std::vector<intptr_t> l_params_;
};

class SimulatedLine : public ::testing::Test {
 protected:
  void SetUp() override {
    sources_.sysfsRoot = (root_ / "no-sys").string();
    sources_.devRoot = (root_ / "no-dev").string();
    sources_.aliasDir = (root_ / "ports").string();
  }

  PortResolver Resolver() const {
    return [sources = sources_](int number) { return DevicePathForPort(number, sources); };
  }

  test::TempDir dir_;
  const fs::path root_{dir_.path()};
  PortMapSources sources_;
};

// The simulator's aliases live apart from the user's (the default layout);
// it must never claim a number one of the user's aliases holds, asked for by
// number or not.
TEST_F(SimulatedLine, ClaimsNoNumberTheUsersAliasHolds) {
  sources_.transientDir = (root_ / "run/ports").string();
  fs::create_directories(sources_.aliasDir);
  const fs::path userTarget = root_ / "user-device";
  std::ofstream(userTarget.string()) << "";
  fs::create_symlink(userTarget, fs::path(sources_.aliasDir) / "COM1");

  std::string error;
  auto free = PortAlias::Claim(sources_, 0, (root_ / "sim").string(), &error);
  ASSERT_TRUE(free) << error;
  EXPECT_EQ(free->number(), 2);
  EXPECT_FALSE(PortAlias::Claim(sources_, 1, (root_ / "sim").string(), &error));
  EXPECT_NE(error.find("COM1"), std::string::npos) << error;
  EXPECT_EQ(DevicePathForPort(1, sources_), userTarget.string());
}

// Many simulators started at the same moment (a test or a benchmark that
// starts a fleet) all claim the first free number at once: each must still
// end with a number of its own.
TEST_F(SimulatedLine, SimulatorsStartedTogetherEachClaimANumber) {
  constexpr int kTogether = 40;
  std::vector<std::optional<PortAlias>> aliases(kTogether);
  std::vector<std::string> errors(kTogether);
  for (int i = 0; i < kTogether; ++i) std::ofstream((root_ / ("sim" + std::to_string(i))).string()) << "";
  std::vector<std::thread> starts;
  for (int i = 0; i < kTogether; ++i) {
    starts.emplace_back([&, i] {
      aliases[i] = PortAlias::Claim(sources_, 0, (root_ / ("sim" + std::to_string(i))).string(), &errors[i]);
    });
  }
  for (std::thread& t : starts) t.join();
  std::set<int> numbers;
  for (int i = 0; i < kTogether; ++i) {
    ASSERT_TRUE(aliases[i]) << errors[i];
    EXPECT_TRUE(numbers.insert(aliases[i]->number()).second) << aliases[i]->number();
    EXPECT_EQ(DevicePathForPort(aliases[i]->number(), sources_), (root_ / ("sim" + std::to_string(i))).string());
  }
}

// One request through the real port in each mode; the bytes the owner gets
// are exactly the ones the reader sent, faults included.
TEST_F(SimulatedLine, TheSerialPortReceivesEachModesFrames) {
  struct Case {
    const char* fault;
    bool write;
    std::size_t expectedBytes;  // 0: the whole shaped reply
  };
  const Case cases[] = {
      {"none", false, 0},          {"none", true, 0},          {"bad-checksum", false, 0},
      {"stray:3", true, 0},        {"split:30", false, 0},     {"wrong-command", true, 0},
      {"failure", true, 0},        {"hangup:6", false, 6},
  };
  DeviceSettings sent;
  for (std::size_t i = 0; i < DeviceSettings::kSize; ++i) sent[i] = static_cast<uint8_t>(0x40 + i);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.write ? " write" : " read"));
    ReaderSimulatorOptions options;
    options.fault = *ParseFault(c.fault);
    ReaderSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    auto alias = PortAlias::Claim(sources_, 0, sim.SlavePath(), &error);
    ASSERT_TRUE(alias) << error;

    ReaderRequest request;
    Bytes frame;
    if (c.write) {
      request.kind = ReaderRequest::Kind::kWrite;
      request.record = sent;
      const auto w = BuildWriteRequest(sent);
      frame.assign(w.begin(), w.end());
    } else {
      const auto r = BuildReadRequest();
      frame.assign(r.begin(), r.end());
    }
    const auto shaped = ReaderDevice(options.settings, options.fault).Handle(request);
    ASSERT_TRUE(shaped);
    Bytes expected = shaped->bytes;
    if (c.expectedBytes != 0) expected.resize(c.expectedBytes);

    ByteOwner owner;
    {
      CSerialPort port(Resolver());
      ASSERT_TRUE(port.OpenPort(&owner, alias->number())) << port.LastOpenError().system;
      port.StartEventThread();
      port.QueueWrite(frame.data(), frame.size());
      EXPECT_EQ(owner.WaitFor(expected.size()), expected);
      if (c.expectedBytes != 0) {
        EXPECT_TRUE(sim.WaitFinished(kPatience)) << "hung up";
      }
    }
    for (intptr_t lParam : owner.LParams()) EXPECT_EQ(lParam, alias->number());
    EXPECT_EQ(sim.Settings(), c.write && options.fault.mode != FaultMode::kFailure
                                  ? sent
                                  : options.settings);
  }
}

}  // namespace
}  // namespace veltrane
