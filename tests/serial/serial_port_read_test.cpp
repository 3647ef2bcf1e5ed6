// How received bytes travel from the device to the owner: read in blocks,
// delivered one notification per byte. A scripted device counts the reads,
// so the block reading is seen without depending on when a real line's
// bytes happen to arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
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
// What the played devices share: a shutdown signalled through their
// state's condition variable, and a device that opens and takes any
// settings. `State` has `mutex`, `changed` and `shutdown`.
template <class State>
class PlayedDevice : public PortDevice {
 public:
  explicit PlayedDevice(State& state) : state_(state) {}
  int PrepareSignals() override {
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.shutdown = false;
    return 0;
  }
  bool HasSignals() const override { return true; }
  void SignalShutdown() override {
    {
      std::lock_guard<std::mutex> lock(state_.mutex);
      state_.shutdown = true;
    }
    state_.changed.notify_all();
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
 private:
  State& state_;
  bool open_ = false;
};

class ScriptedDevice final : public PlayedDevice<Script> {
 public:
  explicit ScriptedDevice(Script& script) : PlayedDevice(script), s_(script) {}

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

// Rests while awaited bytes cross the line (an owner that says what it
// awaits, as the command-line tool's does). The line is a script of pieces,
// one brought by each wait or rest; a rest takes no time, so what is seen is
// the order of waits, rests and writes, never the machine's speed.
struct Line {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> pieces;  // the next wait or rest brings the first
  std::deque<uint8_t> held;
  bool writeDuringRest = false;  // the first rest ends with a write request
  bool shutdown = false;
  std::vector<std::string> events;  // "wait", "rest N" (in bytes' time), "write", "byte"
};

class PacedDevice final : public PlayedDevice<Line> {
 public:
  explicit PacedDevice(Line& line) : PlayedDevice(line), l_(line) {}

  PortWakeResult Wait(bool watchDevice, const Reporter&) override {
    std::unique_lock<std::mutex> lock(l_.mutex);
    l_.events.push_back("wait");
    Bring();
    l_.changed.wait(lock, [&] { return l_.shutdown || (watchDevice && !l_.held.empty()); });
    if (l_.shutdown) return {PortWake::kShutdown, std::nullopt};
    return {PortWake::kReceived, std::nullopt};
  }
  PortWakeResult Rest(std::chrono::nanoseconds length, const Reporter&) override {
    std::lock_guard<std::mutex> lock(l_.mutex);
    l_.events.push_back("rest " + std::to_string(length / CSerialPort::kLineByteTime));
    EXPECT_EQ(length % CSerialPort::kLineByteTime, std::chrono::nanoseconds(0));
    Bring();
    if (l_.shutdown) return {PortWake::kShutdown, std::nullopt};
    if (l_.writeDuringRest) {
      l_.writeDuringRest = false;
      return {PortWake::kWrite, std::nullopt};
    }
    return {PortWake::kReceived, std::nullopt};
  }
  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    std::lock_guard<std::mutex> lock(l_.mutex);
    PortRead result;
    if (l_.held.empty()) return result;
    result.kind = PortRead::kData;
    result.count = std::min(capacity, l_.held.size());
    std::copy_n(l_.held.begin(), result.count, buffer);
    l_.held.erase(l_.held.begin(), l_.held.begin() + static_cast<std::ptrdiff_t>(result.count));
    return result;
  }
  std::optional<PortFailure> Write(const uint8_t*, std::size_t) override {
    std::lock_guard<std::mutex> lock(l_.mutex);
    l_.events.push_back("write");
    return std::nullopt;
  }

 private:
  void Bring() {
    if (l_.pieces.empty()) return;
    l_.held.insert(l_.held.end(), l_.pieces.front().begin(), l_.pieces.front().end());
    l_.pieces.pop_front();
  }

  Line& l_;
};

// Awaits a reply of `expected` bytes, as the tool's waiter would say, and
// logs each byte among the line's events.
class AwaitingOwner final : public serial_test::RecordingOwner {
 public:
  AwaitingOwner(Line& line, std::size_t expected) : line_(line), expected_(expected) {}
  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    {
      std::lock_guard<std::mutex> lock(line_.mutex);
      line_.events.push_back("byte");
      ++received_;
    }
    return RecordingOwner::OnPortMessage(message, wParam, lParam);
  }
  std::size_t BytesAwaited() override {
    std::lock_guard<std::mutex> lock(line_.mutex);
    return expected_ > received_ ? expected_ - received_ : 0;
  }

 private:
  Line& line_;
  std::size_t expected_;
  std::size_t received_ = 0;
};

std::vector<std::string> Bytes(std::size_t n) { return std::vector<std::string>(n, "byte"); }

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(SerialPortRest, AnOwnerAwaitingBytesIsWokenForPiecesAndTheWindowForEveryArrival) {
  struct Case {
    const char* what;
    std::size_t awaited;  // the reply the owner awaits; 0: the window's owner
    std::vector<std::size_t> pieces;
    bool writeDuringRest;
    std::vector<std::string> events;  // up to the wait that finds nothing more
  };
  const Case cases[] = {
      {"the window awaits nothing: every arrival is watched for", 0, {1, 3, 22}, false,
       Join({{"wait"}, Bytes(1), {"wait"}, Bytes(3), {"wait"}, Bytes(22), {"wait"}})},
      {"a rest for all but the last awaited byte, which is watched for", 26, {1, 24, 1}, false,
       Join({{"wait"}, Bytes(1), {"rest 24"}, Bytes(24), {"wait"}, Bytes(1), {"wait"}})},
      {"a rest that brings less than it was for: what is late is watched for", 26, {1, 2, 1, 21, 1}, false,
       Join({{"wait"}, Bytes(1), {"rest 24"}, Bytes(2), {"wait"}, Bytes(1), {"rest 21"}, Bytes(21), {"wait"},
             Bytes(1), {"wait"}})},
      {"a write during a rest: the bytes held go first", 10, {4, 3}, true,
       Join({{"wait"}, Bytes(4), {"rest 5"}, Bytes(3), {"write", "wait"}})},
      {"nothing awaited after the reply: back to watching", 4, {4, 2}, false,
       Join({{"wait"}, Bytes(4), {"wait"}, Bytes(2), {"wait"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line line;
    std::size_t total = 0;
    for (const std::size_t n : c.pieces) {
      line.pieces.push_back(Pattern(n));
      total += n;
    }
    line.writeDuringRest = c.writeDuringRest;
    std::unique_ptr<serial_test::RecordingOwner> owner;
    if (c.awaited == 0) {
      owner = std::make_unique<serial_test::RecordingOwner>();
    } else {
      owner = std::make_unique<AwaitingOwner>(line, c.awaited);
    }
    CSerialPort port({}, std::make_unique<PacedDevice>(line));
    ASSERT_TRUE(port.OpenPort(owner.get(), 3, "scripted"));
    port.StartEventThread();
    ASSERT_TRUE(owner->WaitForMessages(total));
    // The window's owner logs no bytes: its events are the device's alone.
    const std::size_t logged = c.awaited == 0 ? c.events.size() - total : c.events.size();
    ASSERT_TRUE(test::Eventually([&] {
      std::lock_guard<std::mutex> lock(line.mutex);
      return line.events.size() >= logged;
    }));
    port.RequestShutdown();
    ASSERT_TRUE(test::Eventually([&] { return !port.ThreadAlive(); }));

    std::vector<std::string> expected = c.events;
    if (c.awaited == 0) expected.erase(std::remove(expected.begin(), expected.end(), "byte"), expected.end());
    std::lock_guard<std::mutex> lock(line.mutex);
    EXPECT_EQ(line.events, expected);
    EXPECT_EQ(owner->Messages().size(), total);
  }
}

}  // namespace
}  // namespace veltrane
