// The card buttons: what goes to the issuer, what the log box and the
// clipboard get, and the password check in front of initialising a card.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "card/card_operations.h"
#include "tests/ui/gui_test_support.h"
#include "ui/wx_clipboard.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::DialogRig;
using test::ScratchDir;

// Each test gets its own scratch directory, rig and dialog, built in declaration order, so rig
// exists before MakeDialog runs and c binds to the finished dialog. LastWiegandNumber is cleared
// on both ends so no test starts with a number left by another, which
// CopyBeforeAnyReadAsksForACard relies on.
class CardButtons : public ::testing::Test {
 protected:
  CardButtons() { LastWiegandNumber.clear(); }
  ~CardButtons() override { LastWiegandNumber.clear(); }

  // Converted to UTF-8 so it compares directly with the u8 literals.
  std::string LogText() const { return ToUtf8(dialog->Controls().logBox->GetValue()); }

  ScratchDir dir;
  DialogRig rig;
  std::unique_ptr<CVeltraneDlg> dialog = rig.MakeDialog();
  const MainDialogControls& c = dialog->Controls();
};

// 4660 is 0x1234, so the two password bytes arrive low byte first: b[3] = 0x34, b[4] = 0x12.
TEST_F(CardButtons, InitialiseWritesAddressPasswordAndSensitivity) {
  c.password->ChangeValue("4660");  // 0x1234
  c.sensitivity->SetValue(0);      // "低"
  c.enhance->SetValue(false);
  dialog->OnInitCard();
  ASSERT_EQ(rig.issuer.commands.size(), 1u);
  const CardParamBlock& b = rig.issuer.commands[0];
  EXPECT_EQ(b[0], 0x81);
  EXPECT_EQ(b[1], 0xE8);
  EXPECT_EQ(b[2], 0x72);
  EXPECT_EQ(b[3], 0x34);
  EXPECT_EQ(b[4], 0x12);
  EXPECT_EQ(b[5], 0x0F);
  EXPECT_EQ(b[121], 6);
  EXPECT_EQ(LogText(), u8"卡片设置成功");
  // A successful initialise buzzes once with {1, 1}; the issuer-error test below ends with {2, 1}.
  EXPECT_EQ(rig.issuer.buzzes, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  // Card operations save nothing.
  EXPECT_EQ(test::ConfigInt(dir, "RADIO", "Password"), 57203);
}

// 70000 is above 65535, so the check fails and a box is shown before any command reaches the
// issuer.
TEST_F(CardButtons, InitialiseStopsAtAFailedPasswordCheck) {
  c.password->ChangeValue("70000");
  dialog->OnInitCard();
  EXPECT_TRUE(rig.issuer.commands.empty());
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"请输入一个介于 1 和 65535 之间的整数。");
}

// A nonzero issuer code wipes the old log text rather than leaving it, and the box carries the
// error caption.
TEST_F(CardButtons, IssuerErrorEmptiesTheLogAndShowsTheCode) {
  c.logBox->ChangeValue("old");
  rig.issuer.code = 5;
  dialog->OnInitCard();
  EXPECT_EQ(LogText(), "");
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"没有搜索到卡片");
  EXPECT_EQ(rig.boxes.Shown()[0].caption, u8"错误");
  EXPECT_EQ(rig.issuer.buzzes.back(), std::make_pair(2, 1));
}

// Bytes 129 to 132 show as card number 12345678 and byte 134 as the version. The Wiegand 26 text
// is 0x34 (52) followed by 0x5678 (22136), padded to ten digits; the Wiegand 34 text further down
// is 0x12345678 (305419896) padded the same way.
TEST_F(CardButtons, ReadShowsTheReportAndCopyPutsTheNumberOnTheClipboard) {
  CardParamBlock& r = rig.issuer.result;
  r[129] = 0x12;
  r[130] = 0x34;
  r[131] = 0x56;
  r[132] = 0x78;
  r[134] = 3;
  r[139] = 0x05;
  // Reading needs no valid password.
  c.password->ChangeValue("0");
  dialog->OnReadCardNumber();
  ASSERT_EQ(rig.issuer.commands.size(), 1u);
  EXPECT_EQ(rig.issuer.commands[0][0], 0x82);
  EXPECT_EQ(LogText(), u8"卡号:12345678\n韦根26：0005222136\n增强灵敏度:开\n灵敏度：中\n版本:3\n");

  // Cleared so the single box counted next belongs to the copy.
  rig.boxes.Clear();
  dialog->OnCopyWiegand();
  EXPECT_EQ(rig.clipboard.content, "0005222136");
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"复制成功");

  // Wiegand 34 follows the list at the next read.
  c.wiegandList->SetSelection(1);
  // Read again because the Wiegand format is applied when the card is read, not when the number is
  // copied.
  dialog->OnReadCardNumber();
  dialog->OnCopyWiegand();
  EXPECT_EQ(rig.clipboard.content, "0305419896");
}

TEST_F(CardButtons, CopyBeforeAnyReadAsksForACard) {
  dialog->OnCopyWiegand();
  ASSERT_EQ(rig.boxes.Shown().size(), 1u);
  EXPECT_EQ(rig.boxes.Shown()[0].text, u8"请读卡片");
  EXPECT_EQ(rig.clipboard.content, "");
}

TEST(WxClipboard, HoldsPlainText) {
  WxClipboard clipboard;
  ASSERT_TRUE(clipboard.SetText("0005222136"));
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject data;
  EXPECT_TRUE(wxTheClipboard->GetData(data));
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText(), "0005222136");
}

}  // namespace
}  // namespace veltrane
