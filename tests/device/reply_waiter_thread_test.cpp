#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/reply_waiter.h"
#include "frame_helpers.h"
#include "tests/support/recording_log.h"
#include "tests/support/ui_thread.h"
#include "tests/support/ui_thread_log.h"

namespace veltrane {
namespace {

using test::FakeUiThread;
using test::RecordingLog;
using test::UiThreadLog;

// A waiter as the window runs it: its texts reach the log box through the
// user-interface thread, which the test plays.
struct WaiterOnUiThread {
  FakeUiThread ui;
  UiCall call{ui.Poster()};
  ReceiveRing ring;
  ReplyWaiterThread waiter;
  RecordingLog box;
  UiThreadLog log{call, waiter.token(), box};
};

TEST(ReplyWaiterThread, ReplyPushedByTheUiThreadIsReported) {
  WaiterOnUiThread rig;
  auto& [ui, call, ring, waiter, box, log] = rig;
  waiter.Start(ring, log);
  // Bytes arrive one by one on the UI thread while the waiter polls.
  for (uint8_t b : AckFrame(0)) {
    ring.Push(b);
    ui.PumpUntil([&] { return true; });
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ui.PumpUntil([&] { return !waiter.Running(); });
  waiter.Stop();
  EXPECT_EQ(box.texts(), (std::vector<std::string>{u8"数据已经发送", u8"设置成功"}));
}

TEST(ReplyWaiterThread, StopWhileTheUiThreadIsBusyDoesNotDeadlock) {
  for (int round = 0; round < 20; ++round) {
    WaiterOnUiThread rig;  // ui never pumped: the UI thread is the one stopping
    auto& [ui, call, ring, waiter, box, log] = rig;
    waiter.Start(ring, log);
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    waiter.Stop();
    EXPECT_FALSE(waiter.Running());
    ui.Drain();
    EXPECT_TRUE(box.texts().empty());
  }
}

TEST(ReplyWaiterThread, NewStartStopsTheRunningWaiterFirst) {
  ReceiveRing ring;
  RecordingLog first, second;
  ReplyWaiterThread waiter;
  waiter.Start(ring, first);
  waiter.Start(ring, second);  // the first must be gone before this returns
  for (uint8_t b : AckFrame(1)) ring.Push(b);
  while (waiter.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waiter.Stop();
  EXPECT_EQ(first.texts(), std::vector<std::string>{u8"数据已经发送"});
  EXPECT_EQ(second.texts(), (std::vector<std::string>{u8"数据已经发送", u8"设置失败"}));
}

}  // namespace
}  // namespace veltrane
