// How the modal run ends (Enter, Esc, the close box) and what each saves;
// the about box and the ways to open it.
#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/about_dlg.h"
#include "app/run_main_dialog.h"
#include "tests/ui/gui_test_support.h"
#include "ui/dialog_template.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::ConfigInt;
using test::DialogRig;
using test::MakePortItem;
using test::ScratchDir;

template <class T>
T* FindTopLevel() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* t = dynamic_cast<T*>(w); t && t->IsShown()) return t;
  return nullptr;
}

// Gives the window the keyboard (there is no window manager to do it) and
// types a key into it.
void TypeInto(wxTopLevelWindow* window, int key) {
  window->Raise();
  // A key typed before the window is active goes nowhere, and the dialog
  // would then wait for it forever.
  if (!test::PumpUntil([&] { return window->IsActive(); }, std::chrono::seconds(30)))
    ADD_FAILURE() << "the window never got the keyboard";
  wxUIActionSimulator sim;
  sim.MouseMove(window->GetScreenRect().GetLeftTop() + wxPoint(5, 5));
  test::Pump();
  sim.Char(key);
}

// Runs the main dialog; `drive` runs once it is up and ends it somehow.
int RunDriven(DialogRig& rig, std::function<void(CVeltraneDlg&)> drive) {
  wxTheApp->CallAfter([drive] {
    CVeltraneDlg* dialog = nullptr;
    test::PumpUntil([&] { return (dialog = FindTopLevel<CVeltraneDlg>()) != nullptr; });
    ASSERT_NE(dialog, nullptr);
    drive(*dialog);
  });
  return RunMainDialog(rig.Services());
}

struct Ending {
  const char* name;
  std::function<void(CVeltraneDlg&)> end;
  int result;
  int savedComm;  // -1: Comm keeps the 7 it held
};

TEST(AppShell, EndingTheDialogAndWhatIsSaved) {
  auto choosePort3 = [](CVeltraneDlg& d) {
    d.Controls().portList->SetSelection(0);
    d.OnPortSelChange();
  };
  const Ending endings[] = {
      {"Enter with a valid password ends with OK and saves nothing",
       [&](CVeltraneDlg& d) {
         // The log box has the focus after start: Enter there means OK.
         EXPECT_EQ(wxWindow::FindFocus(), d.Controls().logBox);
         choosePort3(d);
         TypeInto(&d, WXK_RETURN);
       },
       wxID_OK, -1},
      {"Esc ends with Cancel and saves the chosen port",
       [&](CVeltraneDlg& d) {
         choosePort3(d);
         TypeInto(&d, WXK_ESCAPE);
       },
       wxID_CANCEL, 3},
      {"the close box ends with Cancel and saves the chosen port",
       [&](CVeltraneDlg& d) {
         choosePort3(d);
         d.Close();
       },
       wxID_CANCEL, 3},
      {"a remembered port absent today survives an exit without a choice",
       [](CVeltraneDlg& d) { TypeInto(&d, WXK_ESCAPE); }, wxID_CANCEL, -1},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    ScratchDir dir;
    dir.WriteConfig("[CONFIG]\nComm=7\n[RADIO]\nPassword=9\n");
    DialogRig rig;
    rig.ports = {MakePortItem(3, "/dev/null")};
    EXPECT_EQ(RunDriven(rig, e.end), e.result);
    EXPECT_EQ(ConfigInt(dir, "CONFIG", "Comm"), e.savedComm < 0 ? 7 : e.savedComm);
    EXPECT_EQ(ConfigInt(dir, "RADIO", "Password"), 9);
    EXPECT_TRUE(rig.boxes.Shown().empty());
  }
}

// config.ini turned into something that cannot be written while the tool
// runs: the exit says once that Comm was not saved.
TEST(AppShell, FailedSaveOfThePortAtExitSaysSoOnce) {
  ScratchDir dir;
  DialogRig rig;
  rig.ports = {MakePortItem(3, "/dev/null")};
  const int result = RunDriven(rig, [&](CVeltraneDlg& d) {
    d.Controls().portList->SetSelection(0);
    d.OnPortSelChange();
    std::remove(dir.ConfigPath().c_str());
    ASSERT_EQ(::mkdir(dir.ConfigPath().c_str(), 0755), 0);
    TypeInto(&d, WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"无法保存 config.ini：它不是普通文件（可能是目录或设备）");
}

// Nothing can be written at start either: the window shows the defaults and
// says once why they were not saved.
TEST(AppShell, StartWhereConfigIsADirectoryShowsTheDefaults) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.ConfigPath().c_str(), 0755), 0);
  DialogRig rig;
  auto dialog = rig.MakeDialog();
  EXPECT_EQ(dialog->Settings().Password(), 57203);
  EXPECT_EQ(dialog->Settings()[DeviceSettings::kDelay], 5);
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text.rfind(u8"无法保存 config.ini：", 0), 0u);
}

TEST(AppShell, EnterWithABadPasswordKeepsTheDialogOpen) {
  ScratchDir dir;
  DialogRig rig;
  bool stillOpen = false;
  const int result = RunDriven(rig, [&](CVeltraneDlg& d) {
    d.Controls().password->ChangeValue("0");
    d.Controls().logBox->SetFocus();
    TypeInto(&d, WXK_RETURN);
    test::PumpUntil([&] { return !rig.boxes.Shown().empty(); });
    stillOpen = d.IsModal();
    TypeInto(&d, WXK_ESCAPE);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, wxID_CANCEL);
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"请输入一个介于 1 和 65535 之间的整数。");
}

TEST(AppShell, EnterOnAFocusedButtonClicksIt) {
  ScratchDir dir;
  DialogRig rig;
  const int result = RunDriven(rig, [&](CVeltraneDlg& d) {
    d.FindWindow(kIdReadDevice)->SetFocus();
    TypeInto(&d, WXK_RETURN);
    test::PumpUntil([&] { return !rig.boxes.Shown().empty(); });
    TypeInto(&d, WXK_ESCAPE);
  });
  EXPECT_EQ(result, wxID_CANCEL);
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"请打开串口");
}

TEST(AppShell, AboutFromF1AndFromTheContextMenu) {
  ScratchDir dir;
  DialogRig rig;
  std::vector<std::string> menuItems;
  RunDriven(rig, [&](CVeltraneDlg& d) {
    TypeInto(&d, WXK_F1);
    test::PumpUntil([&] { return rig.aboutShown == 1; });

    // The context menu holds the about item; choosing it opens the box.
    d.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
      if (wxMenu* menu = event.GetMenu())
        for (wxMenuItem* item : menu->GetMenuItems()) menuItems.push_back(ToUtf8(item->GetItemLabel()));
      event.Skip();
      wxTheApp->CallAfter([] {
        wxUIActionSimulator sim;
        sim.Char(WXK_DOWN);
        sim.Char(WXK_RETURN);
      });
    });
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, d.GetId(), d.GetScreenPosition() + wxPoint(20, 20));
    menu.SetEventObject(&d);
    d.ProcessWindowEvent(menu);
    test::PumpUntil([&] { return rig.aboutShown == 2; });
    d.Close();
  });
  EXPECT_EQ(rig.aboutShown, 2);
  EXPECT_EQ(menuItems, std::vector<std::string>{u8"关于 Veltrane(&A)..."});
}

TEST(AboutBox, IconNameVersionAndOk) {
  CAboutDlg about(nullptr, "/opt/vendor/libPublishAPI.so");
  EXPECT_EQ(ToUtf8(about.GetTitle()), u8"关于 Veltrane");
  int bitmaps = 0;
  bool version = false;
  bool library = false;
  wxButton* ok = nullptr;
  for (wxWindow* child : about.GetChildren()) {
    if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) {
      ++bitmaps;
      EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(32, 32));
    }
    if (auto* text = dynamic_cast<wxStaticText*>(child)) {
      version = version || ToUtf8(text->GetLabel()) == u8"Veltrane，版本 1.0.0.1";
      library = library || ToUtf8(text->GetLabelText()) == u8"发卡器动态链接库：/opt/vendor/libPublishAPI.so";
    }
    if (auto* button = dynamic_cast<wxButton*>(child)) ok = button;
  }
  EXPECT_EQ(bitmaps, 1);
  EXPECT_TRUE(version);
  EXPECT_TRUE(library);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetId(), wxID_OK);
  EXPECT_EQ(ToUtf8(ok->GetLabel()), u8"确定");

  for (int key : {WXK_RETURN, WXK_ESCAPE}) {
    wxTheApp->CallAfter([&about, key] {
      test::PumpUntil([&] { return about.IsShown(); });
      TypeInto(&about, key);
    });
    about.ShowModal();
    EXPECT_FALSE(about.IsShown()) << key;
  }
}

// However long the library's path, and whatever bytes it holds, every line
// of the box is visible, nothing overlaps and the path is all there.
TEST(AboutBox, LibraryPathFitsWhateverItsLength) {
  const std::string longPath = "/home/installer/" + std::string(40, 'd') + "/" + std::string(60, 'e') + "/R&D" +
                               "/vendor-drivers/libPublishAPI.so";
  const std::string notUtf8Dir = std::string(40, 'x') + "\xFF\xFE";
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"/usr/lib/libPublishAPI.so", "/usr/lib/libPublishAPI.so"},
      {longPath, longPath},
      {"", u8"（未加载）"},
      // A directory name that is not UTF-8, short and long enough to wrap.
      {"/opt/\xFF\xFE/libPublishAPI.so", u8"/opt/\uFFFD\uFFFD/libPublishAPI.so"},
      {longPath + "/" + notUtf8Dir + "/libPublishAPI.so",
       longPath + "/" + std::string(40, 'x') + u8"\uFFFD\uFFFD/libPublishAPI.so"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(expected);
    CAboutDlg about(nullptr, path);
    const wxRect client(wxPoint(0, 0), about.GetClientSize());
    std::vector<wxRect> rects;
    std::string shown;
    for (wxWindow* child : about.GetChildren()) {
      rects.push_back(child->GetRect());
      EXPECT_TRUE(client.Contains(child->GetRect())) << ToUtf8(child->GetLabel());
      if (auto* text = dynamic_cast<wxStaticText*>(child)) shown += ToUtf8(text->GetLabelText());
    }
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(rects[i].Intersects(rects[j])) << i << j;
    // Wrapped lines are the path cut at line ends: the text is all there.
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    EXPECT_LE(client.width, wxGetDisplaySize().x);
  }
}

}  // namespace
}  // namespace veltrane
