/*
 * Tests UiCall, which runs a function on the thread that constructed it. Run from another thread
 * posts through the FakeUiThread and waits until the pump runs it, while Run on that thread itself
 * runs at once. Cancelling the token frees a waiting worker and refuses later calls, and posted
 * calls run in the order they were posted.
 */
#include "common/ui_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/ui_thread.h"

namespace veltrane {
namespace {

using test::FakeUiThread;

TEST(UiCall, RunsOnTheUiThreadAndWaitsForIt) {
  FakeUiThread ui;
  UiCall call(ui.Poster());  // constructed here: this thread is the UI thread
  CancelToken token;
  std::thread::id ran_on;
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread worker([&] {
    ran = call.Run([&] { ran_on = std::this_thread::get_id(); }, token);
    returned = true;
  });
  // The test thread must pump while the worker waits inside Run; joining the worker first would
  // leave the posted call never run.
  ui.PumpUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(UiCall, CancelWhileTheUiThreadIsBusyNeverRunsTheCall) {
  FakeUiThread ui;
  UiCall call(ui.Poster());
  CancelToken token;
  std::atomic<int> runs{0};
  std::atomic<bool> result{true};
  std::thread worker([&] { result = call.Run([&] { ++runs; }, token); });
  while (ui.Pending() == 0) std::this_thread::yield();
  token.Cancel();  // the UI thread is "busy" waiting for the worker
  // The join returns with nothing pumped, so cancelling alone is what releases the waiting Run.
  worker.join();
  ui.Drain();      // the abandoned call comes up later and does nothing
  EXPECT_FALSE(result);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(call.Run([&] { ++runs; }, token)) << "a cancelled token refuses new calls";
}

TEST(UiCall, CallOnTheUiThreadItselfRunsInline) {
  FakeUiThread ui;
  UiCall call(ui.Poster());
  CancelToken token;
  int runs = 0;
  EXPECT_TRUE(call.Run([&] { ++runs; }, token));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ui.Pending(), 0u);
}

TEST(UiCall, ManyCallsInOrder) {
  FakeUiThread ui;
  UiCall call(ui.Poster());
  CancelToken token;
  std::vector<int> seen;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) call.Run([&seen, i] { seen.push_back(i); }, token);
    done = true;
  });
  ui.PumpUntil([&] { return done.load(); });
  worker.join();
  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
}

}  // namespace
}  // namespace veltrane
