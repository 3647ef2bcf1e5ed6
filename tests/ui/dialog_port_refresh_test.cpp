// The port list read again as it drops down: new readers appear, the chosen
// port keeps its selection and number.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/tooltip.h>

#include "tests/ui/gui_test_support.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::DialogRig;
using test::MakePortItem;
using test::ScratchDir;

// Joins the entries with "|" in the list's own order, so a whole list compares as one string.
std::string Items(wxComboBox* list) {
  std::string s;
  for (unsigned i = 0; i < list->GetCount(); ++i) s += (i ? "|" : "") + ToUtf8(list->GetString(i));
  return s;
}

TEST(PortListRefresh, NewPortsAppearAndTheChosenOneStays) {
  struct Case {
    const char* name;
    int chosen;  // port chosen before the drop-down; 0: none
    std::vector<PortItem> after;
    const char* items;
    const char* selected;
    int current;
  };
  const PortItem com5 = MakePortItem(5, "/dev/ttyUSB0", "CP2102");
  const PortItem com6 = MakePortItem(6, "/dev/ttyUSB1");
  const PortItem com12 = MakePortItem(12, "/dev/ttyACM0");
  // The list sorts its entries as strings, so "COM12 " comes before "COM5 " because '1' sorts
  // before '5'. A chosen port that is gone stays listed; an unchosen one that is gone drops out.
  const Case cases[] = {
      {"a reader plugged in after start appears", 5, {com5, com6, com12}, "COM12 |COM5 |COM6 ", "COM5 ", 5},
      {"nothing chosen stays unchosen", 0, {com5, com12}, "COM12 |COM5 ", "", 0},
      {"the chosen port unplugged stays listed and chosen", 5, {com12}, "COM12 |COM5 ", "COM5 ", 5},
      {"another port unplugged leaves the list", 6, {com12}, "COM12 |COM6 ", "COM6 ", 6},
      {"nothing at all left but the chosen one", 6, {}, "COM6 ", "COM6 ", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    DialogRig rig;
    rig.ports = {com5, com6};
    auto dialog = rig.MakeDialog();
    wxComboBox* list = dialog->Controls().portList;
    if (c.chosen != 0) {
      // Before the refresh the list holds COM5 and COM6 in that order, so index 0 is COM5 and
      // index 1 is COM6.
      list->SetSelection(c.chosen == 5 ? 0 : 1);
      // SetSelection raises no selection event, so the handler is called by hand.
      dialog->OnPortSelChange();
    }
    rig.ports = c.after;
    dialog->RefreshPortList();
    EXPECT_EQ(Items(list), c.items);
    EXPECT_EQ(ToUtf8(list->GetStringSelection()), c.selected);
    EXPECT_EQ(dialog->CurrentPortNumber(), c.current);
  }
}

TEST(PortListRefresh, AnUnpluggedPortLeavesOnceAnotherIsChosen) {
  ScratchDir dir;
  // The config names port 5, so COM5 is the chosen port from the start.
  dir.WriteConfig("[CONFIG]\nComm=5\n");
  DialogRig rig;
  rig.ports = {MakePortItem(5, "/dev/ttyUSB0"), MakePortItem(6, "/dev/ttyUSB1")};
  auto dialog = rig.MakeDialog();
  wxComboBox* list = dialog->Controls().portList;
  rig.ports = {MakePortItem(6, "/dev/ttyUSB1")};
  dialog->RefreshPortList();
  // COM5 is gone but still chosen, so it stays. Once COM6 is chosen, the next refresh drops it.
  ASSERT_EQ(Items(list), "COM5 |COM6 ");
  list->SetSelection(1);
  dialog->OnPortSelChange();
  dialog->RefreshPortList();
  EXPECT_EQ(Items(list), "COM6 ");
  EXPECT_EQ(ToUtf8(list->GetStringSelection()), "COM6 ");
  EXPECT_EQ(dialog->CurrentPortNumber(), 6);
}

TEST(PortListRefresh, TheTipFollowsTheDeviceBehindTheChosenNumber) {
  ScratchDir dir;
  dir.WriteConfig("[CONFIG]\nComm=5\n");
  DialogRig rig;
  rig.ports = {MakePortItem(5, "/dev/ttyUSB0", "CP2102")};
  auto dialog = rig.MakeDialog();
  wxComboBox* list = dialog->Controls().portList;
  // The tip shows device path and description on two lines. After the refresh the same number 5
  // stands for another device, and the tip follows it while the selection stays.
  ASSERT_EQ(ToUtf8(list->GetToolTip()->GetTip()), "/dev/ttyUSB0\nCP2102");
  rig.ports = {MakePortItem(5, "/dev/ttyUSB3", "FT232R")};
  dialog->RefreshPortList();
  EXPECT_EQ(ToUtf8(list->GetStringSelection()), "COM5 ");
  EXPECT_EQ(ToUtf8(list->GetToolTip()->GetTip()), "/dev/ttyUSB3\nFT232R");
}

// The real drop-down, opened the way a click opens it: the toolkit's
// drop-down notification reads the ports again.
TEST(PortListRefresh, DroppingTheListDownReadsThePorts) {
  ScratchDir dir;
  dir.WriteConfig("[CONFIG]\nComm=5\n");
  DialogRig rig;
  rig.ports = {MakePortItem(5, "/dev/ttyUSB0")};
  int reads = 0;
  // Wraps the rig's services so that every read of the ports is counted.
  DialogServices services = rig.Services();
  services.listPorts = [&] {
    ++reads;
    return rig.ports;
  };
  CVeltraneDlg dialog(services);
  dialog.InitDialog();
  dialog.Show();
  test::PumpUntil([&] { return dialog.IsShownOnScreen(); });
  // One read for the list's first fill at start.
  EXPECT_EQ(reads, 1);
  rig.ports.push_back(MakePortItem(7, "/dev/ttyUSB1"));
  wxComboBox* list = dialog.Controls().portList;
  // Popup raises the same drop-down notification a click does, which must read the ports a second
  // time.
  list->Popup();
  EXPECT_TRUE(test::PumpUntil([&] { return reads == 2; }));
  // The list is closed and events are pumped before its entries are compared.
  list->Dismiss();
  test::Pump();
  EXPECT_EQ(Items(list), "COM5 |COM7 ");
  EXPECT_EQ(ToUtf8(list->GetStringSelection()), "COM5 ");
  EXPECT_EQ(dialog.CurrentPortNumber(), 5);
  dialog.Hide();
}

}  // namespace
}  // namespace veltrane
