// The window against the kernel's real serial drivers: run inside the test
// guest of scripts/test-vm (by tests/vm/guest.py, on a virtual display of
// its own, with the guest's console as standard input and output), never by
// CTest. The guest has an FTDI adapter as COM5 and a
// 16550 UART as COM2, a simulated reader behind each that holds the
// password 4321 by the time this runs.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "device/frames.h"
#include "serial/failure_text.h"
#include "serial/port_list.h"
#include "tests/ui/gui_test_support.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::DialogRig;
using test::ScratchDir;

class VmWindow : public ::testing::Test {
 protected:
  VmWindow() {
    // What the window's own services do: the system's port map.
    rig.ports = ListSerialPorts();
    rig.resolve = [](int number) { return DevicePathForPort(number); };
  }

  int IndexOf(const std::string& text) const {
    return dialog->Controls().portList->FindString(FromUtf8(text), true);
  }
  std::string Tip() const {
    const wxToolTip* tip = dialog->Controls().portList->GetToolTip();
    return tip == nullptr ? std::string() : ToUtf8(tip->GetTip());
  }
  void Select(const std::string& text) {
    dialog->Controls().portList->SetSelection(IndexOf(text));
    dialog->OnPortSelChange();
  }

  ScratchDir dir;
  DialogRig rig;
  std::unique_ptr<CVeltraneDlg> dialog;
};

// The remembered adapter is chosen at start; its tip shows the device and the
// adapter's product, the UART's the device alone.
TEST_F(VmWindow, PortListShowsTheLinesWithTheirTips) {
  dir.WriteConfig("[CONFIG]\nComm=5\n");
  dialog = rig.MakeDialog();
  ASSERT_NE(IndexOf("COM2 "), wxNOT_FOUND);
  ASSERT_NE(IndexOf("COM5 "), wxNOT_FOUND);
  EXPECT_EQ(ToUtf8(dialog->Controls().portList->GetStringSelection()), "COM5 ");
  EXPECT_EQ(Tip(), "/dev/ttyUSB0\nQEMU USB SERIAL");
  Select("COM2 ");
  EXPECT_EQ(dialog->CurrentPortNumber(), 2);
  EXPECT_EQ(Tip(), "/dev/ttyS1");
}

// Open, read and close through each driver as a user does with the buttons.
TEST_F(VmWindow, ReadsTheReaderThroughEachDriver) {
  dialog = rig.MakeDialog();
  for (const char* port : {"COM2 ", "COM5 "}) {
    SCOPED_TRACE(port);
    Select(port);
    dialog->OnOpenClosePort();
    ASSERT_TRUE(test::PumpUntil([&] { return dialog->PortOpen(); }));
    dialog->OnReadDevice();
    // The log shows the reader's ten-line report.
    EXPECT_TRUE(test::PumpUntil([&] {
      return ToUtf8(dialog->Controls().logBox->GetValue()).find(u8"密码：4321\n") != std::string::npos;
    })) << ToUtf8(dialog->Controls().logBox->GetValue());
    EXPECT_TRUE(test::PumpUntil([&] { return !dialog->ReplyWaiterRunning(); }));
    dialog->OnOpenClosePort();
    EXPECT_FALSE(dialog->PortOpen());
  }
  EXPECT_TRUE(rig.boxes.Shown().empty());
}

// The adapter pulled while the reader's reply is half way: the window shows
// one "Application Error" box naming the read, and nothing after it. The
// host pulls the adapter once it has passed on half the reply (asked for on
// the console, where tests/vm/host.py answers "ok"); the box comes from the
// port's thread whenever that is, so no timing decides the verdict.
TEST_F(VmWindow, UnplugMidReplyShowsOneBox) {
  dialog = rig.MakeDialog();
  Select("COM5 ");
  dialog->OnOpenClosePort();
  ASSERT_TRUE(test::PumpUntil([&] { return dialog->PortOpen(); }));
  std::printf("@@vm cut-unplug %zu\n", kSettingsReplySize / 2);
  std::fflush(stdout);
  std::string answer;
  ASSERT_TRUE(std::getline(std::cin, answer));
  ASSERT_EQ(answer.substr(0, 2), "ok");

  dialog->OnReadDevice();
  ASSERT_TRUE(test::PumpUntil([&] { return !rig.boxes.Shown().empty(); }, std::chrono::seconds(30)));
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  const auto boxes = rig.boxes.Shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, FormatFailureText("ReadFile()", SystemErrorText(EIO), 5));
  EXPECT_EQ(boxes[0].caption, "Application Error");
  EXPECT_EQ(boxes[0].icon, BoxIcon::kError);
  dialog->OnOpenClosePort();
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(rig.boxes.Shown().size(), 1u);
}

}  // namespace
}  // namespace veltrane
