// The box a failed card-issuer binding shows while the process starts, when
// no application object exists yet.
#include "app/startup_boxes.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include "tests/ui/box_catcher.h"

namespace veltrane {
namespace {

using test::BoxCatcher;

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
  EXPECT_EQ(catcher.seen[0].text, u8"找不到\"libPublishAPI.so\"动态链接库\n无法加载该库：bad ELF");
  // The caption is the executable's name, as for every standard box.
  EXPECT_EQ(catcher.seen[0].caption, "app_startup_boxes_test");
  EXPECT_EQ(catcher.seen[0].ok, u8"确定");
  EXPECT_EQ(catcher.seen[1].text, u8"调用动态链接库函数失败");
}

}  // namespace
}  // namespace veltrane
