// The dialog's initialisation: config.ini created or loaded, the record
// shown in the controls, the remembered port selected.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "tests/ui/gui_test_support.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::ConfigInt;
using test::DialogRig;
using test::MakePortItem;
using test::ScratchDir;

// What the controls show, in one comparable line.
std::string Shown(const CVeltraneDlg& d) {
  // Each check box becomes x or - for its value, with ! appended when it is disabled, so x!-!-!
  // reads as channel 1 checked and all three disabled. A list with nothing selected shows -1.
  const MainDialogControls& c = d.Controls();
  auto check = [](wxCheckBox* b) {
    return std::string(b->GetValue() ? "x" : "-") + (b->IsEnabled() ? "" : "!");
  };
  std::string s;
  s += "work=" + std::to_string(c.workModeList->GetSelection());
  s += " trigger=" + std::to_string(c.triggerList->GetSelection());
  s += " wiegand=" + std::to_string(c.wiegandList->GetSelection());
  s += " pw=" + ToUtf8(c.password->GetValue());
  s += " ch=" + check(c.channel1) + check(c.channel2) + check(c.channel3);
  s += " repeat=" + check(c.repeatBlock) + " sync=" + check(c.cardSync);
  s += " out=" + check(c.outputEnable) + " delay=" + ToUtf8(c.delay->GetValue());
  s += " remote=" + check(c.remote) + " enhance=" + check(c.enhance);
  s += " slider=" + std::to_string(c.sensitivity->GetValue());
  s += " distance=" + ToUtf8(c.distance->GetValue());
  return s;
}

// With no config.ini in the directory the dialog writes one with port 0 and password 57203, and
// the controls show those defaults; no port is selected, so the current port number is 0.
TEST(DialogInit, FreshDirectoryGetsTheDefaults) {
  ScratchDir dir;
  DialogRig rig;
  auto dialog = rig.MakeDialog();
  ASSERT_TRUE(dir.ConfigExists());
  EXPECT_EQ(dialog->ConfigPath(), dir.ConfigPath());
  EXPECT_EQ(ConfigInt(dir, "CONFIG", "Comm"), 0);
  EXPECT_EQ(ConfigInt(dir, "RADIO", "Password"), 57203);
  EXPECT_EQ(Shown(*dialog),
            "work=0 trigger=1 wiegand=0 pw=57203 ch=x-- repeat=- sync=- out=x delay=5 "
            "remote=x enhance=x slider=3 distance=280");
  const MainDialogControls& c = dialog->Controls();
  EXPECT_EQ(ToUtf8(c.triggerList->GetString(0)), u8"按键");
  EXPECT_EQ(ToUtf8(c.triggerList->GetString(1)), u8"自动");
  EXPECT_EQ(ToUtf8(c.workModeList->GetStringSelection()), u8"读卡号");
  EXPECT_EQ(ToUtf8(c.wiegandList->GetStringSelection()), "26");
  EXPECT_EQ(c.workModeList->GetCount(), 2u);
  EXPECT_EQ(c.wiegandList->GetCount(), 2u);
  EXPECT_TRUE(c.logBox->IsEmpty());
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(dialog->CurrentPortNumber(), 0);
}

// Each case writes an ini, opens a dialog on it and compares the summary. Delay=200 shows as -56,
// the value read back as a signed byte (200 - 256). Sensitivity maps to slider and distance as 7
// to 0 and 50, 2 to 1 and 150, 5 to 2 and 100, with 3 and 280 when the key is absent; Delay=0 or
// no Delay leaves the field empty.
TEST(DialogInit, SavedConfigIsShown) {
  struct Case {
    const char* name;
    const char* ini;
    const char* shown;
  };
  // With TriggerMode=0 all three channels and the repeat box are disabled and channel 1 is checked
  // even though Channel1=0; out-of-range WorkMode, TriggerMode and Weigand values select nothing
  // rather than being clamped.
  const Case cases[] = {
      {"every field",
       "[RADIO]\nPassword=1234\n[ACCESS]\nChannel1=0\nChannel2=1\nChannel3=1\nTriggerMode=1\n"
       "WorkMode=1\nKeepAlive=1\nCardSync=1\n[SENSITIVITY]\nSensitivity=5\n"
       "[OTHER]\nWeigand=1\nDelay=200\nRemote=0\n",
       "work=1 trigger=1 wiegand=1 pw=1234 ch=-xx repeat=x sync=x out=x delay=-56 remote=- "
       "enhance=- slider=2 distance=100"},
      {"key trigger locks the channels whatever they held",
       "[ACCESS]\nChannel1=0\nChannel2=1\nChannel3=1\nTriggerMode=0\nKeepAlive=1\n"
       "[SENSITIVITY]\nSensitivity=7\n",
       "work=0 trigger=0 wiegand=0 pw=0 ch=x!-!-! repeat=-! sync=- out=- delay= remote=- "
       "enhance=- slider=0 distance=50"},
      {"indices outside the lists select nothing",
       "[ACCESS]\nWorkMode=5\nTriggerMode=-1\n[OTHER]\nWeigand=2\nDelay=0\n",
       "work=-1 trigger=-1 wiegand=-1 pw=0 ch=--- repeat=- sync=- out=- delay= remote=- "
       "enhance=x slider=3 distance=280"},
      {"large password shown unsigned",
       "[RADIO]\nPassword=65535\n[SENSITIVITY]\nSensitivity=2\n",
       "work=0 trigger=0 wiegand=0 pw=65535 ch=x!-!-! repeat=-! sync=- out=- delay= remote=- "
       "enhance=x slider=1 distance=150"},
  };
  // A fresh ScratchDir per case keeps one case's config.ini from being read by the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.WriteConfig(c.ini);
    DialogRig rig;
    auto dialog = rig.MakeDialog();
    EXPECT_EQ(Shown(*dialog), c.shown);
    // Loading writes nothing back.
    EXPECT_EQ(dir.ReadConfig(), c.ini);
  }
}

// Entries are sorted as text, so COM10 comes before COM2 and COM5 because its '1' sorts before '2'
// and '5'. A stored port that is not listed (7), or 0, selects nothing, yet CurrentPortNumber
// still reports the stored number.
TEST(DialogInit, PortListInTextOrderAndTheRememberedPortSelected) {
  struct Case {
    int stored;
    const char* selected;
    int current;
  };
  const Case cases[] = {{5, "COM5 ", 5}, {10, "COM10 ", 10}, {7, "", 7}, {0, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ScratchDir dir;
    dir.WriteConfig("[CONFIG]\nComm=" + std::to_string(c.stored) + "\n");
    DialogRig rig;
    rig.ports = {MakePortItem(5, "/dev/ttyUSB0", "CP2102 USB to UART"), MakePortItem(10, "/dev/ttyACM0"),
                 MakePortItem(2, "/dev/ttyS1")};
    auto dialog = rig.MakeDialog();
    wxComboBox* list = dialog->Controls().portList;
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->GetString(0), "COM10 ");
    EXPECT_EQ(list->GetString(1), "COM2 ");
    EXPECT_EQ(list->GetString(2), "COM5 ");
    EXPECT_EQ(list->GetStringSelection(), c.selected);
    EXPECT_EQ(dialog->CurrentPortNumber(), c.current);
    EXPECT_FALSE(dialog->PortOpen());
    // Port 5 has a description, so its tooltip shows the device path and the description on a
    // second line.
    if (c.stored == 5) {
      ASSERT_NE(list->GetToolTip(), nullptr);
      EXPECT_EQ(ToUtf8(list->GetToolTip()->GetTip()), "/dev/ttyUSB0\nCP2102 USB to UART");
    }
  }
}

// No tooltip exists until a selection change; a port without a description gets just its device
// path as the tip.
TEST(DialogInit, ChangingThePortSelectionUpdatesTheNumberAndTheTip) {
  ScratchDir dir;
  DialogRig rig;
  rig.ports = {MakePortItem(3, "/dev/ttyUSB1", "FT232R"), MakePortItem(4, "/dev/ttyS3")};
  auto dialog = rig.MakeDialog();
  wxComboBox* list = dialog->Controls().portList;
  EXPECT_EQ(list->GetToolTip(), nullptr);
  list->SetSelection(0);
  dialog->OnPortSelChange();
  EXPECT_EQ(dialog->CurrentPortNumber(), 3);
  EXPECT_EQ(ToUtf8(list->GetToolTip()->GetTip()), "/dev/ttyUSB1\nFT232R");
  list->SetSelection(1);
  dialog->OnPortSelChange();
  EXPECT_EQ(dialog->CurrentPortNumber(), 4);
  EXPECT_EQ(ToUtf8(list->GetToolTip()->GetTip()), "/dev/ttyS3");
}

}  // namespace
}  // namespace veltrane
