// The rules that run while the user edits: the trigger rule, the distance
// estimate, and CollectSettings with its password check, driven through the
// controls' own events.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "tests/ui/gui_test_support.h"
#include "ui/dialog_template.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using F = DeviceSettings;
using test::DialogRig;
using test::ScratchDir;

// Builds the command event the control would raise itself, with its id, object and value. The
// event is processed on the control, so it propagates up to the dialog's handlers.
void Send(wxWindow* control, wxEventType type, int value) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(value);
  control->ProcessWindowEvent(event);
}

// What a user's choice in a list does: the selection, then the notification.
void Choose(wxComboBox* list, int index) {
  // The selection is set first, so the handler reads the new index.
  list->SetSelection(index);
  Send(list, wxEVT_COMBOBOX, index);
}

void Click(wxCheckBox* box) {
  // The box is toggled first and its new state is sent, matching what a real click leaves behind.
  box->SetValue(!box->GetValue());
  Send(box, wxEVT_CHECKBOX, box->GetValue());
}

void Slide(wxSlider* slider, int position) {
  slider->SetValue(position);
  Send(slider, wxEVT_SLIDER, position);
}

class DialogRules : public ::testing::Test {
 protected:
  ScratchDir dir;
  DialogRig rig;
  std::unique_ptr<CVeltraneDlg> dialog = rig.MakeDialog();
  // A reference into the dialog. It is valid only because it is declared after dialog and so
  // initialized after it.
  const MainDialogControls& c = dialog->Controls();

  std::string Distance() const { return ToUtf8(c.distance->GetValue()); }
  // Collects into a copy of the dialog's current settings and checks CollectSettings's return
  // against the expected result of its checks.
  DeviceSettings Collect(bool expectChecked = true) {
    DeviceSettings r = dialog->Settings();
    EXPECT_EQ(dialog->CollectSettings(r), expectChecked);
    return r;
  }
};

TEST_F(DialogRules, ChoosingKeyTriggerLocksTheChannelsAndAutoUnlocksThem) {
  c.channel1->SetValue(false);
  c.channel3->SetValue(true);
  c.repeatBlock->SetValue(true);
  // Choosing index 0 forces channel 1 on, forces channels 2 and 3 and the repeat block off, and
  // disables all four boxes.
  Choose(c.triggerList, 0);
  EXPECT_TRUE(c.channel1->GetValue());
  EXPECT_FALSE(c.channel2->GetValue());
  EXPECT_FALSE(c.channel3->GetValue());
  EXPECT_FALSE(c.repeatBlock->GetValue());
  for (wxWindow* box : {(wxWindow*)c.channel1, (wxWindow*)c.channel2, (wxWindow*)c.channel3,
                        (wxWindow*)c.repeatBlock})
    EXPECT_FALSE(box->IsEnabled());
  const DeviceSettings r = Collect();
  EXPECT_EQ(r[F::kTriggerMode], 0);
  EXPECT_EQ(r[F::kChannelCount], 1);
  EXPECT_EQ(r[F::kChannels], 1);
  EXPECT_EQ(r[F::kKeepAlive], 0);

  // Leaving the key trigger only enables the boxes again. The values it forced stay as they were.
  Choose(c.triggerList, 1);
  for (wxWindow* box : {(wxWindow*)c.channel1, (wxWindow*)c.channel2, (wxWindow*)c.channel3,
                        (wxWindow*)c.repeatBlock})
    EXPECT_TRUE(box->IsEnabled());
  EXPECT_TRUE(c.channel1->GetValue());
  EXPECT_FALSE(c.channel3->GetValue());
}

TEST_F(DialogRules, DistanceFollowsSliderAndEnhanceAtOnce) {
  // Rows are enhance off and on; columns are the slider's four positions.
  const char* expected[2][4] = {{"50", "70", "100", "140"}, {"110", "150", "210", "280"}};
  for (int enhance = 1; enhance >= 0; --enhance) {
    // The box is clicked only when it differs, so each row starts with the enhance state it names.
    if (c.enhance->GetValue() != (enhance == 1)) Click(c.enhance);
    for (int position = 0; position < 4; ++position) {
      Slide(c.sensitivity, position);
      EXPECT_EQ(Distance(), expected[enhance][position]) << enhance << "/" << position;
    }
  }
  // At the "高" end the enhance box switches between 140 and 280.
  Slide(c.sensitivity, 3);
  // The slider stays put here, so the enhance handler alone must recompute the distance.
  Click(c.enhance);
  EXPECT_EQ(Distance(), "280");
  Click(c.enhance);
  EXPECT_EQ(Distance(), "140");
}

TEST_F(DialogRules, RealKeysOnTheSliderUpdateTheDistance) {
  dialog->Show();
  dialog->Raise();
  test::Pump();
  Slide(c.sensitivity, 1);
  // 150 is the enhance-on value at position 1, so the enhance box starts checked.
  ASSERT_EQ(Distance(), "150");
  c.sensitivity->SetFocus();
  ASSERT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == c.sensitivity; }));
  wxUIActionSimulator sim;
  sim.MouseMove(c.sensitivity->GetScreenPosition() + wxPoint(2, 2));
  test::Pump();
  // One Right key step moves the slider from 1 to 2, where the enhance-on value is 210.
  sim.Char(WXK_RIGHT);
  EXPECT_TRUE(test::PumpUntil([&] { return c.sensitivity->GetValue() == 2; }));
  EXPECT_EQ(Distance(), "210");
}

TEST_F(DialogRules, OutputSwitchLeavesTheDelayBoxAlone) {
  c.delay->ChangeValue("12");
  Click(c.outputEnable);
  EXPECT_TRUE(c.delay->IsEnabled());
  EXPECT_EQ(c.delay->GetValue(), "12");
}

TEST_F(DialogRules, CollectSettingsFromTheControls) {
  struct Case {
    const char* name;
    std::function<void(const MainDialogControls&)> set;
    std::vector<std::pair<std::size_t, uint8_t>> bytes;
  };
  // Builds a setter from a pointer to a checkbox member, so one helper serves every single-box
  // case.
  auto check = [](wxCheckBox* MainDialogControls::*box, bool on) {
    return [box, on](const MainDialogControls& c) { (c.*box)->SetValue(on); };
  };
  // Delays keep only their low byte: 300 becomes 300 − 256 = 44 and −56 becomes 256 − 56 = 200. An
  // empty delay and output off both give 0 in byte 11. With no selection, the work mode byte is
  // 0xFF and the Wiegand byte is 0.
  const Case cases[] = {
      {"defaults", [](const MainDialogControls&) {},
       {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {6, 0}, {7, 0}, {8, 0}, {9, 1}, {10, 1}, {11, 5},
        {12, 0xE8}, {13, 0x72}, {14, 0x73}, {15, 0xDF}}},
      {"channels 1 and 3",
       [](const MainDialogControls& c) {
         c.channel2->SetValue(false);
         c.channel3->SetValue(true);
       },
       {{2, 2}, {3, 1}, {4, 3}}},
      {"no channel", check(&MainDialogControls::channel1, false), {{2, 0}, {3, 1}}},
      {"wiegand 34", [](const MainDialogControls& c) { c.wiegandList->SetSelection(1); }, {{9, 2}}},
      {"wiegand none", [](const MainDialogControls& c) { c.wiegandList->SetSelection(wxNOT_FOUND); },
       {{9, 0}}},
      {"output off", check(&MainDialogControls::outputEnable, false), {{11, 0}}},
      {"delay empty", [](const MainDialogControls& c) { c.delay->ChangeValue(""); }, {{11, 0}}},
      {"delay 300", [](const MainDialogControls& c) { c.delay->ChangeValue("300"); }, {{11, 44}}},
      {"delay -56", [](const MainDialogControls& c) { c.delay->ChangeValue("-56"); }, {{11, 200}}},
      {"slider low, enhance off",
       [](const MainDialogControls& c) {
         c.sensitivity->SetValue(0);
         c.enhance->SetValue(false);
       },
       {{8, 7}}},
      {"slider 2, enhance off",
       [](const MainDialogControls& c) {
         c.sensitivity->SetValue(2);
         c.enhance->SetValue(false);
       },
       {{8, 5}}},
      {"work mode none", [](const MainDialogControls& c) { c.workModeList->SetSelection(wxNOT_FOUND); },
       {{0, 0xFF}}},
      {"largest password", [](const MainDialogControls& c) { c.password->ChangeValue("65535"); },
       {{14, 0xFF}, {15, 0xFF}}},
      {"sync, repeat, remote off",
       [](const MainDialogControls& c) {
         c.cardSync->SetValue(true);
         c.repeatBlock->SetValue(true);
         c.remote->SetValue(false);
       },
       {{6, 1}, {7, 1}, {10, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case gets a fresh directory, rig and dialog, so it starts from the loaded defaults and
    // no earlier case's changes carry over. Only the listed bytes are compared.
    ScratchDir fresh;
    DialogRig r;
    auto d = r.MakeDialog();
    k.set(d->Controls());
    DeviceSettings record = d->Settings();
    EXPECT_TRUE(d->CollectSettings(record));
    for (const auto& [at, value] : k.bytes) EXPECT_EQ(record[at], value) << "byte " << at;
    EXPECT_TRUE(r.boxes.Shown().empty());
  }
}

TEST_F(DialogRules, RadioAddressIsFixedWhateverConfigHolds) {
  ScratchDir fresh;
  fresh.WriteConfig("[RADIO]\nRadioAddr=4660\nPassword=9\n");
  DialogRig r;
  auto d = r.MakeDialog();
  // Settings() still shows the loaded 4660; CollectSettings overwrites it with kRadioAddress.
  EXPECT_EQ(d->Settings().RadioAddr(), 4660);
  DeviceSettings record = d->Settings();
  d->CollectSettings(record);
  EXPECT_EQ(record.RadioAddr(), kRadioAddress);
}

const char kRange[] = u8"请输入一个介于 1 和 65535 之间的整数。";
const char kNotANumber[] = u8"请输入一个整数。";

// A failed password check tells the user, focuses the box with its text
// selected, and stops reading: the enhance member, read after the password,
// keeps its value. The record is filled all the same.
TEST_F(DialogRules, PasswordCheck) {
  struct Case {
    const char* text;
    std::string message;
    uint16_t passwordBytes;
  };
  // Numbers out of range are still written, cut to 16 bits: 65536 gives 0, 70000 gives 70000 −
  // 65536 = 4464, and −3 gives 0xFFFD. Text that is not a number leaves the loaded 57203 in place.
  const Case cases[] = {
      {"0", kRange, 0},
      {"65536", kRange, 0},
      {"70000", kRange, 70000 & 0xFFFF},
      {"-3", kRange, 0xFFFD},
      {"abc", kNotANumber, 57203},  // the member keeps the loaded password
      {"", kNotANumber, 57203},
  };
  dialog->Show();
  test::Pump();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    rig.boxes.Clear();
    // The enhance member holds "checked" from the start; the box now says
    // otherwise, but the reading stops before it gets there.
    c.enhance->SetValue(false);
    c.password->ChangeValue(FromUtf8(k.text));
    // Focus is moved away first, so the check below proves the failed check brings it back to the
    // password box.
    c.logBox->SetFocus();
    test::Pump();
    const DeviceSettings r = Collect(false);
    ASSERT_EQ(rig.boxes.Shown().size(), 1u);
    EXPECT_EQ(rig.boxes.Shown()[0].text, k.message);
    EXPECT_EQ(rig.boxes.Shown()[0].caption, "");  // the application's name
    EXPECT_EQ(r.Password(), k.passwordBytes);
    EXPECT_EQ(r[F::kSensitivity] & 4, 0) << "enhance was read after a failed check";
    EXPECT_TRUE(test::PumpUntil([&] { return wxWindow::FindFocus() == c.password; }));
    long from = 0, to = 0;
    c.password->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    // The whole text is selected, from 0 to its last position.
    EXPECT_EQ(to, c.password->GetLastPosition());
    // Restores a passing state, so the next case again starts with the enhance member checked and
    // a valid password.
    c.enhance->SetValue(true);
    c.password->ChangeValue("57203");
    Collect(true);
  }
}

}  // namespace
}  // namespace veltrane
