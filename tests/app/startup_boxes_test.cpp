// The box a failed card-issuer binding shows while the process starts, when
// no application object exists yet.
#include "app/startup_boxes.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "ui/wx_text.h"

namespace veltrane {
namespace {

class BoxCatcher : public wxModalDialogHook {
 public:
  BoxCatcher() { Register(); }
  ~BoxCatcher() override { Unregister(); }
  std::vector<std::pair<std::string, std::string>> seen;  // text, caption
  std::vector<std::string> okLabels;

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
      seen.emplace_back(ToUtf8(box->GetMessage()), ToUtf8(box->GetTitle()));
      okLabels.push_back(ToUtf8(box->GetOKLabel()));
    }
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

TEST(StartupMessageBoxes, ShowsABoxWithoutAnApplicationAndLeavesNoneBehind) {
  ASSERT_EQ(wxTheApp, nullptr);
  BoxCatcher catcher;
  StartupMessageBoxes boxes;
  testing::internal::CaptureStderr();
  boxes.Show(u8"找不到\"libPublishAPI.so\"动态链接库\n无法加载该库：bad ELF", "", BoxIcon::kError);
  // Whoever started the tool from a terminal reads the same text there.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            u8"找不到\"libPublishAPI.so\"动态链接库\n无法加载该库：bad ELF\n");
  EXPECT_EQ(wxTheApp, nullptr);
  boxes.Show(u8"调用动态链接库函数失败", "", BoxIcon::kError);
  EXPECT_EQ(wxTheApp, nullptr);
  ASSERT_EQ(catcher.seen.size(), 2u);
  EXPECT_EQ(catcher.seen[0].first, u8"找不到\"libPublishAPI.so\"动态链接库\n无法加载该库：bad ELF");
  // The caption is the executable's name, as for every standard box.
  EXPECT_EQ(catcher.seen[0].second, "app_startup_boxes_test");
  EXPECT_EQ(catcher.okLabels[0], u8"确定");
  EXPECT_EQ(catcher.seen[1].first, u8"调用动态链接库函数失败");
}

}  // namespace
}  // namespace veltrane
