// A thousand transactions against the simulated reader, each meeting a fault
// drawn at random: every outcome must be the one the protocol rules give, so
// no reply of one transaction ever leaks into the next.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "device/device_report.h"
#include "device/frames.h"
#include "device/reply_waiter.h"
#include "serial/serial_port.h"
#include "tools/reader-sim/reader_simulator.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

// Pushes every received byte into the ring on the port's thread: the port
// is the ring's only producer, the test thread its only consumer.
class RingOwner : public PortOwner {
 public:
  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    if (message == WM_PORT_RXCHAR) ring.Push(static_cast<uint8_t>(wParam));
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes& PortMessageBoxes() override { return boxes; }

  ReceiveRing ring;
  struct Boxes : MessageBoxes {
    void Show(const std::string& text, const std::string&, BoxIcon) override {
      std::lock_guard<std::mutex> lock(mutex);
      texts.push_back(text);
    }
    std::vector<std::string> Texts() {
      std::lock_guard<std::mutex> lock(mutex);
      return texts;
    }
    std::mutex mutex;
    std::vector<std::string> texts;
  } boxes;

 private:
  UiCall call_;
};

struct Log : LogSink {
  void SetText(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

// The waiter with short polls: the same steps and the same 400 polls, so a
// reply is found exactly as with 5 ms polls as long as it arrives within
// the shorter window. The first half polls fast; the second half leaves a
// loaded machine time to deliver a late reply.
std::vector<std::string> Transaction(CSerialPort& port, RingOwner& owner, bool write,
                                     const DeviceSettings& record) {
  if (write) {
    const WriteRequest f = BuildWriteRequest(record);
    port.QueueWrite(f.data(), f.size());
  } else {
    const ReadRequest f = BuildReadRequest();
    port.QueueWrite(f.data(), f.size());
  }
  owner.ring.Discard();
  Log log;
  ReplyWaiter waiter(owner.ring, log);
  waiter.Run([](int poll) {
    std::this_thread::sleep_for(poll < 200 ? 150us : 2000us);
    return true;
  });
  return log.texts;
}

TEST(FaultTransactions, ThousandTransactionsWithRandomFaults) {
  // Faults that leave the waiter polling to its end cost the most time, so
  // they come up half as often as the others.
  const std::vector<std::string> faults = {
      "none",    "no-answer",     "bad-checksum",  "stray:5", "wrong-command", "failure",
      "split:20", "none",         "stray:5",       "wrong-command", "failure", "split:20"};
  std::vector<std::unique_ptr<ReaderSimulator>> sims;
  for (const std::string& f : faults) {
    ReaderSimulatorOptions options;
    options.fault = *ParseFault(f);
    sims.push_back(std::make_unique<ReaderSimulator>(options));
    std::string error;
    ASSERT_TRUE(sims.back()->Start(&error)) << error;
  }
  RingOwner owner;
  CSerialPort port([&](int n) {
    return n >= 1 && n <= static_cast<int>(sims.size()) ? sims[n - 1]->SlavePath() : std::string();
  });

  std::mt19937 rng(2024);
  const std::string sent = u8"数据已经发送";
  int current = 0;
  std::map<std::string, int> seen;
  for (int i = 0; i < 1000; ++i) {
    const int which = static_cast<int>(rng() % faults.size());
    if (which + 1 != current) {
      ASSERT_TRUE(port.OpenPort(&owner, which + 1));
      port.StartEventThread();
      current = which + 1;
    }
    const bool write = rng() % 2;
    DeviceSettings record = FactorySettings();
    record.SetPassword(static_cast<uint16_t>(1 + rng() % 65535));
    const DeviceSettings before = sims[which]->Settings();
    const std::size_t requests_before = sims[which]->RequestCount();
    const std::vector<std::string> texts = Transaction(port, owner, write, record);
    const std::string& fault = faults[which];
    ++seen[fault];

    std::vector<std::string> expected = {sent};
    if (fault == "none" || fault == "stray:5" || fault == "split:20" || fault == "failure") {
      if (!write)
        expected.push_back(FormatSettingsReport(before));
      else
        expected.push_back(fault == "failure" ? u8"设置失败" : u8"设置成功");
    }
    ASSERT_EQ(texts, expected) << "transaction " << i << " (" << fault << ", "
                               << (write ? "write" : "read") << "), requests seen by the reader: "
                               << sims[which]->RequestCount() - requests_before;
  }
  EXPECT_TRUE(owner.boxes.Texts().empty());
  for (const std::string& f : faults) EXPECT_GT(seen[f], 40) << f;
}

// Unplugged while the reply is on its way: one failure box, the log keeps
// "数据已经发送", and the next request reports the failed write once.
TEST(FaultTransactions, UnplugInTheMiddleOfAReply) {
  ReaderSimulatorOptions options;
  options.fault = *ParseFault("hangup:12");
  ReaderSimulator sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  RingOwner owner;
  CSerialPort port([&](int) { return sim.SlavePath(); });
  ASSERT_TRUE(port.OpenPort(&owner, 1));
  port.StartEventThread();

  EXPECT_EQ(Transaction(port, owner, false, FactorySettings()),
            std::vector<std::string>{u8"数据已经发送"});
  ASSERT_TRUE(sim.WaitFinished(5s));
  const auto read_box = [&] {
    for (int i = 0; i < 500 && owner.boxes.Texts().empty(); ++i) std::this_thread::sleep_for(10ms);
    return owner.boxes.Texts();
  }();
  ASSERT_EQ(read_box.size(), 1u);
  EXPECT_NE(read_box[0].find("ReadFile()"), std::string::npos) << read_box[0];

  // The write goes nowhere: reported once, and nothing else happens.
  EXPECT_EQ(Transaction(port, owner, true, FactorySettings()),
            std::vector<std::string>{u8"数据已经发送"});
  const std::vector<std::string> boxes = owner.boxes.Texts();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find("WriteFile()"), std::string::npos) << boxes[1];
}

}  // namespace
}  // namespace veltrane
