// The wx halves of the interfaces the logic writes to: message boxes and the
// log box.
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "common/cancel_token.h"
#include "common/ui_call.h"
#include "tests/ui/box_catcher.h"
#include "tests/ui/gui_test_support.h"
#include "ui/wx_log_sink.h"
#include "ui/wx_message_boxes.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::BoxCatcher;

TEST(WxMessageBoxes, CaptionIsTheApplicationNameAndOkReadsQueding) {
  BoxCatcher catcher;
  WxMessageBoxes boxes;
  boxes.Show(u8"请打开串口", "", BoxIcon::kNone);
  boxes.Show(u8"发卡器未接上", u8"错误", BoxIcon::kError);
  ASSERT_EQ(catcher.seen.size(), 2u);
  EXPECT_EQ(catcher.seen[0].text, u8"请打开串口");
  EXPECT_EQ(catcher.seen[0].caption, ToUtf8(wxTheApp->GetAppName()));
  EXPECT_EQ(catcher.seen[0].caption, ApplicationName());
  EXPECT_FALSE(catcher.seen[0].caption.empty());
  EXPECT_EQ(catcher.seen[0].ok, u8"确定");
  EXPECT_EQ(catcher.seen[1].caption, u8"错误");
}

// A worker thread replaces the text on this thread and waits for it; when
// its token fires it gives up instead of waiting for a thread that waits for
// it.
TEST(WxLogSink, WorkerWritesOnTheUiThreadAndGivesUpWhenCancelled) {
  auto frame = std::make_unique<wxFrame>(nullptr, wxID_ANY, "log");
  auto* box = new wxTextCtrl(frame.get(), wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY);
  UiCall call([](std::function<void()> f) { wxTheApp->CallAfter(std::move(f)); });
  CancelToken token;
  WxLogSink sink(box, call, token);

  std::thread worker([&] { sink.SetText(u8"设置成功\r\n第二行"); });
  EXPECT_TRUE(test::PumpUntil([&] { return box->GetValue() == FromUtf8(u8"设置成功\n第二行"); }));
  worker.join();

  // Cancelled while this thread does not serve it: the worker returns.
  std::thread stuck([&] { sink.SetText("never"); });
  token.Cancel();
  stuck.join();
  test::Pump();
  EXPECT_EQ(box->GetValue(), FromUtf8(u8"设置成功\n第二行"));
  frame.reset();
}

}  // namespace
}  // namespace veltrane
