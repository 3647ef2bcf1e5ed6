// How received bytes travel from the device to the owner: read in blocks,
// delivered one notification per byte. A scripted device counts the reads,
// so the block reading is seen without depending on when a real line's
// bytes happen to arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_device.h"
#include "serial/serial_port.h"
#include "serial_port_test_support.h"
#include "tests/support/waiting.h"

namespace veltrane {
namespace {

using serial_test::RecordingOwner;

struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<uint8_t> held;  // what the device's input queue holds
  bool hangUpWhenEmpty = false;
  bool shutdown = false;
  int idleWakes = 0;  // waits still to end with nothing to do
  int reads = 0;
  std::size_t largestAsked = 0;
};

// A device whose input queue the test fills; it wakes the event thread while
// bytes are held and counts every read asked of it.
class ScriptedDevice final : public PortDevice {
 public:
  explicit ScriptedDevice(Script& script) : s_(script) {}

  int PrepareSignals() override {
    std::lock_guard<std::mutex> lock(s_.mutex);
    s_.shutdown = false;
    return 0;
  }
  bool HasSignals() const override { return true; }
  void SignalShutdown() override {
    {
      std::lock_guard<std::mutex> lock(s_.mutex);
      s_.shutdown = true;
    }
    s_.changed.notify_all();
  }
  void SignalWrite() override {}
  void ResetWrite() override {}
  std::optional<PortError> Open(const std::string&) override {
    open_ = true;
    return std::nullopt;
  }
  bool IsOpen() const override { return open_; }
  void Close() override { open_ = false; }
  std::optional<PortFailure> Configure(uint32_t) override { return std::nullopt; }
  void Purge() override {}
  PortWakeResult Wait(bool watchDevice, const Reporter&) override {
    std::unique_lock<std::mutex> lock(s_.mutex);
    if (s_.idleWakes > 0 && !s_.shutdown) {
      --s_.idleWakes;
      return {PortWake::kIdle, std::nullopt};
    }
    const auto ready = [&] {
      return watchDevice && (!s_.held.empty() || s_.hangUpWhenEmpty);
    };
    s_.changed.wait(lock, [&] { return s_.shutdown || ready(); });
    if (s_.shutdown) return {PortWake::kShutdown, std::nullopt};
    return {PortWake::kReceived, std::nullopt};
  }
  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    std::lock_guard<std::mutex> lock(s_.mutex);
    ++s_.reads;
    s_.largestAsked = std::max(s_.largestAsked, capacity);
    PortRead result;
    if (s_.held.empty()) {
      if (s_.hangUpWhenEmpty) {
        result.kind = PortRead::kHangUp;
        result.failure = PortFailure{"ReadFile()", LineError(5)};
      }
      return result;
    }
    result.kind = PortRead::kData;
    result.count = std::min(capacity, s_.held.size());
    std::copy_n(s_.held.begin(), result.count, buffer);
    s_.held.erase(s_.held.begin(), s_.held.begin() + static_cast<std::ptrdiff_t>(result.count));
    return result;
  }
  std::optional<PortFailure> Write(const uint8_t*, std::size_t) override { return std::nullopt; }

 private:
  Script& s_;
  bool open_ = false;
};

std::vector<uint8_t> Pattern(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 256);
  return bytes;
}

void ExpectDelivered(const RecordingOwner& owner, const std::vector<uint8_t>& bytes) {
  const auto seen = owner.Messages();
  ASSERT_EQ(seen.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(seen[i].message, WM_PORT_RXCHAR) << i;
    EXPECT_EQ(seen[i].wParam, bytes[i]) << i;
    EXPECT_EQ(seen[i].lParam, 3) << i;
  }
}

TEST(SerialPortRead, HeldBytesAreReadInBlocksAndDeliveredOneNotificationEach) {
  constexpr std::size_t kBatch = CSerialPort::kReceiveBatch;
  struct Case {
    std::size_t bytes;
    int reads;  // the data-bearing reads and the one that finds the queue empty
  };
  for (const Case c : {Case{1, 2}, Case{kBatch - 1, 2}, Case{kBatch, 2}, Case{kBatch + 1, 3},
                       Case{3 * kBatch + 5, 5}}) {
    SCOPED_TRACE(c.bytes);
    Script script;
    const std::vector<uint8_t> bytes = Pattern(c.bytes);
    script.held.assign(bytes.begin(), bytes.end());
    RecordingOwner owner;  // runs every notification inline, on the event thread
    CSerialPort port({}, std::make_unique<ScriptedDevice>(script));
    ASSERT_TRUE(port.OpenPort(&owner, 3, "scripted"));
    port.StartEventThread();
    ASSERT_TRUE(owner.WaitForMessages(bytes.size()));
    port.RequestShutdown();
    ASSERT_TRUE(test::Eventually([&] { return !port.ThreadAlive(); }));

    ExpectDelivered(owner, bytes);
    std::lock_guard<std::mutex> lock(script.mutex);
    EXPECT_EQ(script.reads, c.reads);
    EXPECT_EQ(static_cast<uint64_t>(script.reads), port.Reads());
    EXPECT_EQ(script.largestAsked, kBatch);
    EXPECT_TRUE(owner.Boxes().empty());
  }
}

TEST(SerialPortRead, BytesBeforeAHangUpArriveFirstThenOneBox) {
  Script script;
  const std::vector<uint8_t> bytes = Pattern(300);
  script.held.assign(bytes.begin(), bytes.end());
  script.hangUpWhenEmpty = true;
  RecordingOwner owner;
  CSerialPort port({}, std::make_unique<ScriptedDevice>(script));
  ASSERT_TRUE(port.OpenPort(&owner, 3, "scripted"));
  port.StartEventThread();
  ASSERT_TRUE(owner.WaitForBoxes(1));
  port.RequestShutdown();
  ASSERT_TRUE(test::Eventually([&] { return !port.ThreadAlive(); }));

  ExpectDelivered(owner, bytes);
  // Reported once: a device that hung up is no longer watched.
  EXPECT_EQ(owner.Boxes().size(), 1u);
  std::lock_guard<std::mutex> lock(script.mutex);
  EXPECT_EQ(script.reads, 3);
}

// A device's wait that ends with nothing to do (Wine's empty comm events,
// its queue polls) is a wake-up like any other: counted, and nothing read,
// delivered or shown for it.
TEST(SerialPortRead, IdleWakeUpsAreCountedAndDoNothing) {
  Script script;
  script.idleWakes = 40;
  RecordingOwner owner;
  CSerialPort port({}, std::make_unique<ScriptedDevice>(script));
  ASSERT_TRUE(port.OpenPort(&owner, 3, "scripted"));
  port.StartEventThread();
  ASSERT_TRUE(test::Eventually([&] { return port.WakeUps() == 40; }));
  port.RequestShutdown();
  ASSERT_TRUE(test::Eventually([&] { return !port.ThreadAlive(); }));

  EXPECT_EQ(port.WakeUps(), 41u);  // and the shutdown
  EXPECT_EQ(port.Reads(), 0u);
  EXPECT_TRUE(owner.Messages().empty());
  EXPECT_TRUE(owner.Boxes().empty());
}

}  // namespace
}  // namespace veltrane
