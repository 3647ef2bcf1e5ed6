// The context menu: the about item everywhere, and on the log box the
// usual Copy, Select All and Clear beside it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "tests/ui/gui_test_support.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::DialogRig;
using test::ScratchDir;

struct MenuSeen {
  std::vector<std::string> items;  // label, "!" appended when disabled; "-" a separator
};

// Opens the context menu as a right click on `target` does, records it, and
// picks the item `downs` presses of the Down key away (0: closes it).
MenuSeen OpenContextMenu(CVeltraneDlg& dialog, wxWindow* target, int downs) {
  MenuSeen seen;
  auto record = [&](wxMenuEvent& event) {
    if (wxMenu* menu = event.GetMenu())
      for (wxMenuItem* item : menu->GetMenuItems())
        seen.items.push_back(item->IsSeparator() ? "-"
                                                 : ToUtf8(item->GetItemLabel()) + (item->IsEnabled() ? "" : "!"));
    event.Skip();
    wxTheApp->CallAfter([downs] {
      wxUIActionSimulator sim;
      for (int i = 0; i < downs; ++i) sim.Char(WXK_DOWN);
      sim.Char(downs ? WXK_RETURN : WXK_ESCAPE);
    });
  };
  dialog.Bind(wxEVT_MENU_OPEN, record);
  wxContextMenuEvent event(wxEVT_CONTEXT_MENU, target->GetId(), target->GetScreenPosition() + wxPoint(10, 10));
  event.SetEventObject(target);
  target->ProcessWindowEvent(event);  // propagates to the dialog like a real one
  test::Pump();
  dialog.Unbind(wxEVT_MENU_OPEN, record);
  return seen;
}

class LogMenu : public ::testing::Test {
 protected:
  LogMenu() : dialog(rig.MakeDialog()), log(dialog->Controls().logBox) {
    dialog->Show();
    test::PumpUntil([&] { return dialog->IsShownOnScreen(); });
  }
  ~LogMenu() override { dialog->Hide(); }

  ScratchDir dir;
  DialogRig rig;
  std::unique_ptr<CVeltraneDlg> dialog;
  wxTextCtrl* log;
};

TEST_F(LogMenu, ItemsAndWhenTheyCanBeUsed) {
  const std::string about = u8"关于 Veltrane(&A)...";
  struct Case {
    const char* name;
    const char* text;
    long from, to;  // selection
    bool onLog;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"empty log: nothing to copy, select or clear", "", 0, 0, true,
       {u8"复制(&C)!", u8"全选(&S)!", u8"清除(&L)!", "-", about}},
      {"text but no selection: nothing to copy", "设置成功\n", 0, 0, true,
       {u8"复制(&C)!", u8"全选(&S)", u8"清除(&L)", "-", about}},
      {"selected text", "设置成功\n", 0, 2, true, {u8"复制(&C)", u8"全选(&S)", u8"清除(&L)", "-", about}},
      {"elsewhere only the about item", "设置成功\n", 0, 2, false, {about}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->ChangeValue(FromUtf8(c.text));
    log->SetSelection(c.from, c.to);
    wxWindow* target = c.onLog ? static_cast<wxWindow*>(log) : static_cast<wxWindow*>(dialog->Controls().portList);
    EXPECT_EQ(OpenContextMenu(*dialog, target, 0).items, c.items);
  }
  EXPECT_EQ(rig.aboutShown, 0);
}

TEST_F(LogMenu, CopySelectAllAndClearThroughTheMenu) {
  const std::string text = u8"设备类型：免掏卡读卡器\n工作模式：读卡号\n";
  log->ChangeValue(FromUtf8(text));
  log->SetSelection(0, 4);
  // The first item: Copy puts the selection on the clipboard.
  OpenContextMenu(*dialog, log, 1);
  EXPECT_TRUE(test::PumpUntil([&] { return !rig.clipboard.content.empty(); }));
  EXPECT_EQ(rig.clipboard.content, u8"设备类型");

  // Select All, then Copy takes the whole log.
  OpenContextMenu(*dialog, log, 2);
  EXPECT_TRUE(test::PumpUntil([&] { return ToUtf8(log->GetStringSelection()) == text; }));
  OpenContextMenu(*dialog, log, 1);
  EXPECT_TRUE(test::PumpUntil([&] { return rig.clipboard.content == text; }));

  // Clear empties the log; the about item still works after it.
  OpenContextMenu(*dialog, log, 3);
  EXPECT_TRUE(test::PumpUntil([&] { return log->IsEmpty(); }));
  OpenContextMenu(*dialog, dialog.get(), 1);
  EXPECT_TRUE(test::PumpUntil([&] { return rig.aboutShown == 1; }));
  EXPECT_TRUE(rig.boxes.Shown().empty());
}

}  // namespace
}  // namespace veltrane
