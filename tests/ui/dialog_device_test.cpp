// The port controls and the two device requests, against a pseudo-terminal
// standing in for the reader.
#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "device/device_report.h"
#include "device/frames.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/ui/gui_test_support.h"
#include "tests/ui/reply_frame.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::ConfigInt;
using test::DialogRig;
using test::MakePortItem;
using test::PseudoTerminal;
using test::ReplyFrame;
using test::ScratchDir;

std::string LogText(const CVeltraneDlg& d) { return ToUtf8(d.Controls().logBox->GetValue()); }
std::string Caption(const CVeltraneDlg& d) { return ToUtf8(d.Controls().openClosePort->GetLabel()); }

class DeviceRequests : public ::testing::Test {
 protected:
  DeviceRequests() {
    peer.SetWhileWaiting(test::Pump);  // the dialog answers while the test waits
    rig.ports = {MakePortItem(3, peer.path(), "pty"), MakePortItem(4, "/nonexistent/tty")};
    rig.resolve = [this](int n) {
      for (const PortItem& p : rig.ports)
        if (p.number == n) return p.device;
      return std::string();
    };
    dialog = rig.MakeDialog();
  }

  void SelectPort(int index) {
    dialog->Controls().portList->SetSelection(index);
    dialog->OnPortSelChange();
  }
  void OpenPort3() {
    SelectPort(0);
    dialog->OnOpenClosePort();
    ASSERT_TRUE(dialog->PortOpen());
  }
  bool LogBecomes(const std::string& text) {
    return test::PumpUntil([&] { return LogText(*dialog) == text; });
  }

  ScratchDir dir;
  PseudoTerminal peer;
  DialogRig rig;
  std::unique_ptr<CVeltraneDlg> dialog;
};

TEST_F(DeviceRequests, ClosedPortRefusesBothRequests) {
  dialog->Controls().logBox->ChangeValue("before");
  dialog->Controls().password->ChangeValue("4660");
  dialog->OnSendToDevice();
  dialog->OnReadDevice();
  ASSERT_EQ(rig.boxes.Shown().size(), 2u);
  for (const test::ShownBox& box : rig.boxes.Shown()) {
    EXPECT_EQ(box.text, u8"请打开串口");
    EXPECT_EQ(box.caption, "");
  }
  EXPECT_EQ(LogText(*dialog), "before");
  EXPECT_FALSE(dialog->ReplyWaiterRunning());
  // The record was refreshed from the controls, but nothing was saved.
  EXPECT_EQ(dialog->Settings().Password(), 4660);
  EXPECT_EQ(ConfigInt(dir, "RADIO", "Password"), 57203);
}

TEST_F(DeviceRequests, SendWritesTheFrameSavesAndReportsTheAnswer) {
  OpenPort3();
  EXPECT_EQ(Caption(*dialog), u8"关闭串口");
  dialog->Controls().password->ChangeValue("4660");
  dialog->OnSendToDevice();
  // Saved as soon as the request is queued, before any answer.
  EXPECT_EQ(ConfigInt(dir, "RADIO", "Password"), 4660);

  const WriteRequest expected = BuildWriteRequest(dialog->Settings());
  EXPECT_EQ(dialog->Settings().Password(), 4660);
  EXPECT_EQ(peer.Receive(25), std::vector<uint8_t>(expected.begin(), expected.end()));
  EXPECT_TRUE(LogBecomes(u8"数据已经发送"));
  peer.Send(ReplyFrame({0x01, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(LogBecomes(u8"设置成功"));
  EXPECT_TRUE(test::PumpUntil([&] { return !dialog->ReplyWaiterRunning(); }));
}

// A config.ini that cannot be written: the request goes out and is answered
// as usual, and one box says the settings were not saved and why.
TEST_F(DeviceRequests, SendWithAReadOnlyConfigSaysItWasNotSaved) {
  OpenPort3();
  const std::string before = dir.ReadConfig();
  ASSERT_EQ(::chmod(dir.ConfigPath().c_str(), 0444), 0);
  dialog->Controls().password->ChangeValue("4660");
  dialog->OnSendToDevice();
  const WriteRequest expected = BuildWriteRequest(dialog->Settings());
  EXPECT_EQ(peer.Receive(25), std::vector<uint8_t>(expected.begin(), expected.end()));
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"无法保存 config.ini：文件或磁盘是只读的");
  peer.Send(ReplyFrame({0x01, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(LogBecomes(u8"设置成功"));
  EXPECT_EQ(dir.ReadConfig(), before);
}

TEST_F(DeviceRequests, ReadShowsTheTenLineReport) {
  OpenPort3();
  dialog->OnReadDevice();
  const ReadRequest expected = BuildReadRequest();
  EXPECT_EQ(peer.Receive(9), std::vector<uint8_t>(expected.begin(), expected.end()));

  DeviceSettings device;
  device[DeviceSettings::kWorkMode] = 1;
  device[DeviceSettings::kChannelCount] = 2;
  device[DeviceSettings::kChannels] = 1;
  device[DeviceSettings::kChannels + 1] = 3;
  device[DeviceSettings::kWiegand] = 1;
  device[DeviceSettings::kDelay] = 9;
  device.SetPassword(321);
  // Status 0 and a spare byte, then the record.
  std::vector<uint8_t> payload(2 + DeviceSettings::kSize, 0);
  std::copy(device.bytes.begin(), device.bytes.end(), payload.begin() + 2);
  // A stray byte ahead of the reply is skipped.
  const std::vector<uint8_t> reply = ReplyFrame(payload);
  std::vector<uint8_t> line(1 + reply.size(), 0x13);
  std::copy(reply.begin(), reply.end(), line.begin() + 1);
  peer.Send(line);

  std::string report = FormatSettingsReport(device);
  std::string shown;
  for (std::size_t i = 0; i < report.size(); ++i)
    if (!(report[i] == '\r' && i + 1 < report.size() && report[i + 1] == '\n')) shown += report[i];
  EXPECT_TRUE(LogBecomes(shown)) << LogText(*dialog);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 9);
  // A read saves nothing.
  EXPECT_EQ(ConfigInt(dir, "RADIO", "Password"), 57203);
}

// A password that fails the check sends nothing and saves nothing.
TEST_F(DeviceRequests, FailedPasswordCheckStopsTheSend) {
  OpenPort3();
  dialog->Controls().password->ChangeValue("0");
  dialog->OnSendToDevice();
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"请输入一个介于 1 和 65535 之间的整数。");
  EXPECT_TRUE(peer.Receive(1, std::chrono::milliseconds(300)).empty());
  EXPECT_FALSE(dialog->ReplyWaiterRunning());
  EXPECT_EQ(ConfigInt(dir, "RADIO", "Password"), 57203);
}

TEST_F(DeviceRequests, CloseButtonAndSelectionChange) {
  OpenPort3();
  dialog->OnOpenClosePort();
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"打开串口");
  dialog->OnReadDevice();
  EXPECT_EQ(rig.boxes.Shown().back().text, u8"请打开串口");

  // Open, then choose another port: the port closes, the caption stays.
  dialog->OnOpenClosePort();
  ASSERT_TRUE(dialog->PortOpen());
  SelectPort(1);
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(dialog->CurrentPortNumber(), 4);
  EXPECT_EQ(Caption(*dialog), u8"关闭串口");
  // A click now opens the chosen port.
  SelectPort(0);
  dialog->OnOpenClosePort();
  EXPECT_TRUE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"关闭串口");
}

// Reading the port list again as it drops down leaves an open port open
// and working.
TEST_F(DeviceRequests, RefreshingThePortListKeepsTheOpenPort) {
  OpenPort3();
  rig.ports.push_back(MakePortItem(1, "/dev/ttyS0"));
  dialog->RefreshPortList();
  EXPECT_EQ(ToUtf8(dialog->Controls().portList->GetStringSelection()), "COM3 ");
  EXPECT_EQ(dialog->Controls().portList->GetCount(), 3u);
  EXPECT_TRUE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"关闭串口");
  dialog->OnReadDevice();
  const ReadRequest expected = BuildReadRequest();
  EXPECT_EQ(peer.Receive(9), std::vector<uint8_t>(expected.begin(), expected.end()));
  EXPECT_TRUE(rig.boxes.Shown().empty());
}

TEST_F(DeviceRequests, FailedOpenSaysOccupiedAndWhy) {
  SelectPort(1);  // a device that does not exist
  rig.boxes.Clear();
  dialog->OnOpenClosePort();
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(Caption(*dialog), u8"打开串口");
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"串口已被占用\n该串口设备不存在（未选择串口，或设备已拔出）。");
  EXPECT_EQ(rig.boxes.Shown()[0].caption, "");

  // No selection: port 0 names no device.
  dialog->Controls().portList->SetSelection(wxNOT_FOUND);
  dialog->OnOpenClosePort();
  EXPECT_FALSE(dialog->PortOpen());
  EXPECT_EQ(rig.boxes.Shown().back().text.rfind(u8"串口已被占用", 0), 0u);
}

// The window's box, word for word: "串口已被占用" heads every failed open,
// and any cause but "in use" follows on a second line in Chinese, never in
// the system's English.
TEST(PortOpenFailureText, NamesTheRealCauseOnASecondLine) {
  const std::string head = u8"串口已被占用";
  const struct {
    PortError error;
    std::string text;
  } cases[] = {
      {OpenError(EBUSY), head},
      {OpenError(EACCES),
       head + u8"\n没有访问该串口的权限：当前用户需要加入设备所属的用户组（例如 dialout），然后重新登录。"},
      {OpenError(ENOENT), head + u8"\n该串口设备不存在（未选择串口，或设备已拔出）。"},
      {OpenError(EISDIR), head + u8"\n该设备不是串口设备（普通文件、目录或命名管道不能当作串口）。"},
      {OpenError(ENOTTY), head + u8"\n该设备不是串口设备（普通文件、目录或命名管道不能当作串口）。"},
      {OpenError(EIO), head + u8"\n打开串口时发生系统错误（错误号 " + std::to_string(EIO) + u8"）。"},
      // A device server's port: the network's causes and the server's answers.
      {OpenError(ECONNREFUSED), head + u8"\n设备服务器拒绝连接（地址或端口不对，或该端口没有开放）。"},
      {OpenError(ETIMEDOUT), head + u8"\n设备服务器在 3 秒内没有接受连接。"},
      {{PortCause::kFlooded, 0}, head + u8"\n设备服务器在设置串口时不停地发送数据（地址或端口可能不对）。"},
      {{PortCause::kBadAddress, 0},
       head + u8"\n网络串口的地址无效（应为 tcp://主机:端口 或 rfc2217://主机:端口）。"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortOpenFailureText(c.error), c.text) << c.error.system;
}

// Closing while a waiter runs stops it first: the dialog can go at once and
// nothing writes into it afterwards.
TEST_F(DeviceRequests, DestroyingTheDialogStopsTheWaiter) {
  OpenPort3();
  dialog->OnReadDevice();
  ASSERT_EQ(peer.Receive(9).size(), 9u);
  ASSERT_TRUE(dialog->ReplyWaiterRunning());
  dialog.reset();
  // Bytes arriving now have nowhere to go and must not be delivered.
  peer.Send(ReplyFrame({0x01, 0x00, 0x00, 0x00}));
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
}

// A second request while the first waiter still runs: one waiter at a time,
// and the second request's answer is the one reported.
TEST_F(DeviceRequests, ANewRequestReplacesTheRunningWaiter) {
  OpenPort3();
  dialog->OnReadDevice();
  ASSERT_EQ(peer.Receive(9).size(), 9u);
  dialog->Controls().password->ChangeValue("777");
  dialog->OnSendToDevice();
  ASSERT_EQ(peer.Receive(25).size(), 25u);
  peer.Send(ReplyFrame({0x01, 0x01, 0x00, 0x00}));
  EXPECT_TRUE(LogBecomes(u8"设置失败"));
  EXPECT_TRUE(test::PumpUntil([&] { return !dialog->ReplyWaiterRunning(); }));
}

}  // namespace
}  // namespace veltrane
