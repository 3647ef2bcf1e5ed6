// A thousand transactions against the simulated reader, each meeting a fault
// drawn at random: every outcome must be the one the protocol rules give, so
// no reply of one transaction ever leaks into the next. The transactions are
// the product's own (DeviceTransaction), the waiter on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "device/device_report.h"
#include "device/device_transaction.h"
#include "serial/serial_port.h"
#include "tests/support/recording_log.h"
#include "tools/reader-sim/reader_device.h"
#include "tools/reader-sim/reader_simulator.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

// Pushes every received byte into the transaction's ring on the port's
// thread (the port is the ring's only producer) and counts them, so that the
// waiter's clock can follow the reader.
class RingOwner : public PortOwner {
 public:
  explicit RingOwner(DeviceTransaction& transaction) : transaction_(transaction) {}

  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    if (message == WM_PORT_RXCHAR) {
      transaction_.ring().Push(static_cast<uint8_t>(wParam));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++delivered_;
      }
      cv_.notify_all();
    }
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes* PortMessageBoxes() override { return &boxes; }

  void ResetCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    delivered_ = 0;
  }
  // Waits until more than `seen` bytes or at least `expected` bytes have
  // been delivered since ResetCount; returns the count. The time limit only
  // keeps a broken line from hanging the test (the test then fails on the
  // outcome); it never decides a passing one.
  std::size_t WaitForMore(std::size_t seen, std::size_t expected) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, 20s, [&] { return delivered_ > seen || delivered_ >= expected; });
    return delivered_;
  }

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
  DeviceTransaction& transaction_;
  UiCall call_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t delivered_ = 0;
};

// The transaction, the port's owner and the port, torn down in that order's
// reverse: the port's event thread ends before the owner it delivers to.
struct Rig {
  explicit Rig(PortResolver resolver)
      : transaction([this](const uint8_t* frame, std::size_t length) {
          port.QueueWrite(frame, length);
        },
                    nullptr, RingProducer::kOtherThread),
        owner(transaction),
        port(std::move(resolver)) {}
  DeviceTransaction transaction;
  RingOwner owner;
  CSerialPort port;
};

// A virtual clock for the waiter: a poll interval passes only when the
// reader has delivered another byte since the last poll, or once everything
// it is going to send (`expected` bytes) has arrived. The waiter meets a
// reply in the pieces the line delivers it in, but can never run out of polls
// while the reply is still on its way, however loaded the machine is: with at
// most one poll per byte, a reply of a few dozen bytes leaves hundreds of the
// 400 polls for the frame to be found, checked and dispatched.
ReplyWaiterThread::PollSleep FollowTheReader(RingOwner& owner, std::size_t expected) {
  return [&owner, expected, seen = std::size_t{0}](int, CancelToken& token) mutable {
    seen = owner.WaitForMore(seen, expected);
    return !token.Cancelled();
  };
}

// One transaction, as the window runs it after its pause; returns every text
// the log box was given.
std::vector<std::string> Transaction(DeviceTransaction& transaction, RingOwner& owner, bool write,
                                     const DeviceSettings& record, std::size_t expected) {
  test::RecordingLog log;
  transaction.SetLog(&log);
  transaction.SetPollSleep(FollowTheReader(owner, expected));
  owner.ResetCount();
  if (write)
    transaction.StartWrite(record);
  else
    transaction.StartRead();
  transaction.Wait();
  transaction.Stop();
  transaction.SetLog(nullptr);
  return log.texts();
}

// Bytes the reader sends in answer to one request: what its model answers,
// noise included.
std::size_t AnswerSize(const DeviceSettings& settings, const FaultSetting& fault, bool write,
                       const DeviceSettings& record) {
  ReaderDevice model(settings, fault);
  ReaderRequest request;
  request.kind = write ? ReaderRequest::Kind::kWrite : ReaderRequest::Kind::kRead;
  request.record = record;
  const std::optional<SimReply> reply = model.Handle(request);
  return reply ? reply->bytes.size() : 0;
}

TEST(FaultTransactions, ThousandTransactionsWithRandomFaults) {
  // Faults that leave the waiter polling to its end cost the most time, so
  // they come up half as often as the others.
  const std::vector<std::string> faults = {
      "none",    "no-answer",     "bad-checksum",  "stray:5", "wrong-command", "failure",
      "split:20", "none",         "stray:5",       "wrong-command", "failure", "split:20"};
  std::vector<std::unique_ptr<ReaderSimulator>> sims;
  std::vector<FaultSetting> settings;
  for (const std::string& f : faults) {
    ReaderSimulatorOptions options;
    options.fault = *ParseFault(f);
    settings.push_back(options.fault);
    sims.push_back(std::make_unique<ReaderSimulator>(options));
    std::string error;
    ASSERT_TRUE(sims.back()->Start(&error)) << error;
  }
  Rig rig([&](int n) {
    return n >= 1 && n <= static_cast<int>(sims.size()) ? sims[n - 1]->SlavePath() : std::string();
  });
  CSerialPort& port = rig.port;
  RingOwner& owner = rig.owner;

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
    const std::size_t answer = AnswerSize(before, settings[which], write, record);
    const std::vector<std::string> texts =
        Transaction(rig.transaction, owner, write, record, answer);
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
  Rig rig([&](int) { return sim.SlavePath(); });
  CSerialPort& port = rig.port;
  RingOwner& owner = rig.owner;
  DeviceTransaction& transaction = rig.transaction;
  ASSERT_TRUE(port.OpenPort(&owner, 1));
  port.StartEventThread();

  // No reply ever completes, so the waiter need not wait for the line.
  EXPECT_EQ(Transaction(transaction, owner, false, FactorySettings(), 0),
            std::vector<std::string>{u8"数据已经发送"});
  ASSERT_TRUE(sim.WaitFinished(5s));
  // The boxes come from the port's thread; wait until `count` have come.
  const auto boxes_after = [&](std::size_t count) {
    for (int i = 0; i < 500 && owner.boxes.Texts().size() < count; ++i)
      std::this_thread::sleep_for(10ms);
    return owner.boxes.Texts();
  };
  const std::vector<std::string> read_box = boxes_after(1);
  ASSERT_EQ(read_box.size(), 1u);
  EXPECT_NE(read_box[0].find("ReadFile()"), std::string::npos) << read_box[0];

  // The write goes nowhere: reported once, and nothing else happens.
  EXPECT_EQ(Transaction(transaction, owner, true, FactorySettings(), 0),
            std::vector<std::string>{u8"数据已经发送"});
  const std::vector<std::string> boxes = boxes_after(2);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find("WriteFile()"), std::string::npos) << boxes[1];
}

}  // namespace
}  // namespace veltrane
