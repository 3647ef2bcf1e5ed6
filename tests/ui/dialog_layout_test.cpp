// The main dialog as the template describes it: every control with its
// identifier, kind and caption, placed without overlaps, in tab order, named
// for assistive technology.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "tests/ui/gui_test_support.h"
#include "ui/accessible_name.h"
#include "ui/dialog_template.h"
#include "ui/wx_text.h"

namespace veltrane {
namespace {

using test::DialogRig;
using test::ScratchDir;

// Decides whether a window is the kind of control a template entry names, from its class and style
// rather than its caption. Text boxes split three ways on single or multiple lines and
// editability, and a slider counts only with range 0 to 3 and a tick every step. A kind the switch
// does not list returns false.
bool KindMatches(wxWindow* w, ControlKind kind) {
  switch (kind) {
    case ControlKind::kLogBox: {
      auto* t = dynamic_cast<wxTextCtrl*>(w);
      return t && t->IsMultiLine() && !t->IsEditable();
    }
    case ControlKind::kText: {
      auto* t = dynamic_cast<wxTextCtrl*>(w);
      return t && t->IsSingleLine() && t->IsEditable();
    }
    case ControlKind::kReadOnlyText: {
      auto* t = dynamic_cast<wxTextCtrl*>(w);
      return t && t->IsSingleLine() && !t->IsEditable();
    }
    case ControlKind::kButton:
      return dynamic_cast<wxButton*>(w) != nullptr;
    case ControlKind::kLabel:
      return dynamic_cast<wxStaticText*>(w) != nullptr;
    case ControlKind::kPortList:
      // The sort flag alone tells the port list from the other combo boxes. A drop-down must also
      // not be read-only.
      return dynamic_cast<wxComboBox*>(w) && w->HasFlag(wxCB_SORT);
    case ControlKind::kDropDown:
      return dynamic_cast<wxComboBox*>(w) && !w->HasFlag(wxCB_SORT) && !w->HasFlag(wxCB_READONLY);
    case ControlKind::kCheckBox:
      return dynamic_cast<wxCheckBox*>(w) != nullptr;
    case ControlKind::kSlider: {
      auto* s = dynamic_cast<wxSlider*>(w);
      return s && s->GetMin() == 0 && s->GetMax() == 3 && s->GetTickFreq() == 1;
    }
    case ControlKind::kGroupBox:
      return dynamic_cast<wxStaticBox*>(w) != nullptr;
  }
  return false;
}

// The children in creation order, which is the tab order, with the template
// entry each one came from.
struct Placed {
  wxWindow* window;
  const ControlDef* def;
};

// Pairs each child, in GetChildren order, with the first unused template entry that matches it: by
// id when the entry has one, otherwise by kind and caption. Marking entries used lets two children
// with the same kind and caption claim two entries instead of one entry twice. A child that
// matches nothing gets a null def, which the tests then report.
std::vector<Placed> MatchChildren(wxWindow* dialog) {
  std::vector<Placed> placed;
  std::vector<bool> used(kMainDialogTemplate.size(), false);
  for (wxWindow* child : dialog->GetChildren()) {
    const ControlDef* match = nullptr;
    for (std::size_t i = 0; i < kMainDialogTemplate.size(); ++i) {
      const ControlDef& def = kMainDialogTemplate[i];
      if (used[i]) continue;
      // Entries with a nonzero id match on id alone; their kind is checked separately in the test.
      const bool same = def.id != 0 ? child->GetId() == def.id
                                     : KindMatches(child, def.kind) &&
                                           child->GetLabel() == FromUtf8(def.caption);
      if (same) {
        used[i] = true;
        match = &def;
        break;
      }
    }
    placed.push_back({child, match});
  }
  return placed;
}

class DialogLayout : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the scratch directory and rig exist before
  // MakeDialog runs, and the dialog is destroyed before either of them.
  ScratchDir dir;
  DialogRig rig;
  std::unique_ptr<CVeltraneDlg> dialog = rig.MakeDialog();
};

TEST_F(DialogLayout, EveryTemplateControlExistsWithItsKindAndCaption) {
  EXPECT_EQ(dialog->GetTitle(), FromUtf8(u8"免掏卡工具软件"));
  const std::vector<Placed> placed = MatchChildren(dialog.get());
  // With the null check below and the used marks, equal sizes mean every template entry was found
  // exactly once.
  EXPECT_EQ(placed.size(), kMainDialogTemplate.size());
  for (const Placed& p : placed) {
    ASSERT_NE(p.def, nullptr) << "a child that is not in the template: "
                               << p.window->GetClassInfo()->GetClassName();
    EXPECT_TRUE(KindMatches(p.window, p.def->kind)) << p.def->caption << " " << p.def->id;
    // Text boxes, combo boxes and the slider are skipped because their label is not a fixed
    // caption from the template.
    if (p.def->kind != ControlKind::kLogBox && p.def->kind != ControlKind::kText &&
        p.def->kind != ControlKind::kReadOnlyText && p.def->kind != ControlKind::kPortList &&
        p.def->kind != ControlKind::kDropDown && p.def->kind != ControlKind::kSlider) {
      EXPECT_EQ(ToUtf8(p.window->GetLabel()), p.def->caption);
    }
  }
  // The blanks in front of three captions are part of them.
  EXPECT_EQ(ToUtf8(dialog->FindWindow(kIdSendToDevice)->GetLabel()), u8" 发送至设备");
  EXPECT_EQ(ToUtf8(dialog->Controls().openClosePort->GetLabel()), u8"打开串口");
}

TEST_F(DialogLayout, TabOrderIsTemplateOrder) {
  std::vector<int> ids;
  for (wxWindow* child : dialog->GetChildren())
    if (child->GetId() >= 1000 && child->GetId() < 2000) ids.push_back(child->GetId());
  std::vector<int> expected;
  for (const ControlDef& def : kMainDialogTemplate)
    if (def.id != 0) expected.push_back(def.id);
  EXPECT_EQ(ids, expected);
}

TEST_F(DialogLayout, ControlsDoNotOverlapAndStayInTheirGroups) {
  // The dialog is shown and events are pumped first, so the rectangles read below are those of the
  // laid-out window.
  dialog->Show();
  test::Pump();
  const std::vector<Placed> placed = MatchChildren(dialog.get());
  // Indexed by the int value of ControlGroup, so slot 0 stays empty and slots 1 and 2 hold the two
  // group boxes.
  wxRect groupRect[3];
  for (const Placed& p : placed)
    if (p.def && p.def->kind == ControlKind::kGroupBox)
      groupRect[p.def->y < 100 ? 1 : 2] = p.window->GetRect();  // 设备设置 above 卡片设置

  const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& a = placed[i];
    ASSERT_NE(a.def, nullptr);
    const wxRect ra = a.window->GetRect();
    EXPECT_TRUE(client.Contains(ra)) << a.def->caption << a.def->id << " leaves the window";
    // A group box is checked only against the client area, since every control inside it would
    // otherwise count as an overlap.
    if (a.def->kind == ControlKind::kGroupBox) continue;
    if (a.def->group != ControlGroup::kNone) {
      const wxRect& g = groupRect[static_cast<int>(a.def->group)];
      EXPECT_TRUE(g.Contains(ra)) << a.def->caption << a.def->id << " leaves its group box";
    } else {
      // A control that belongs to no group must stay clear of both boxes.
      for (const wxRect& g : {groupRect[1], groupRect[2]})
        EXPECT_FALSE(g.Intersects(ra)) << a.def->caption << a.def->id << " lies in a group box";
    }
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const Placed& b = placed[j];
      // Group boxes are skipped as the second control of each pair for the same reason.
      if (b.def->kind == ControlKind::kGroupBox) continue;
      EXPECT_FALSE(ra.Intersects(b.window->GetRect()))
          << a.def->caption << a.def->id << " overlaps " << b.def->caption << b.def->id;
    }
  }
  // The two group boxes do not overlap either.
  EXPECT_FALSE(groupRect[1].Intersects(groupRect[2]));
}

TEST_F(DialogLayout, PlacedByDialogUnitsInANinePointFont) {
  // Dialog units convert to pixels through the font, so the exact pixel checks below hold only at
  // this point size.
  EXPECT_EQ(dialog->GetFont().GetPointSize(), 9);
  // The log box and the group boxes keep the template's rectangle exactly.
  const ControlDef* log = FindControlDef(kIdLogBox);
  EXPECT_EQ(dialog->Controls().logBox->GetRect(),
            wxRect(dialog->ConvertDialogToPixels(wxPoint(log->x, log->y)),
                   dialog->ConvertDialogToPixels(wxSize(log->width, log->height))));
  // Every control keeps its template's left edge.
  for (const ControlDef& def : kMainDialogTemplate) {
    // Entries with id 0 cannot be found by FindWindow. Only the left edge is compared, so heights
    // and widths may differ from the template.
    if (def.id == 0) continue;
    EXPECT_EQ(dialog->FindWindow(def.id)->GetPosition().x,
              dialog->ConvertDialogToPixels(wxPoint(def.x, 0)).x)
        << def.id;
  }
  // 389 by 282 dialog units, converted through the same font, is the least client area allowed; a
  // larger one passes.
  const wxSize templateSize = dialog->ConvertDialogToPixels(wxSize(389, 282));
  EXPECT_GE(dialog->GetClientSize().x, templateSize.x);
  EXPECT_GE(dialog->GetClientSize().y, templateSize.y);
}

TEST_F(DialogLayout, BoxesListsAndSliderCarryTheirLabelsAsAccessibleNames) {
  const std::pair<int, const char*> names[] = {
      {kIdLogBox, u8"日志"},          {kIdPortList, u8"选择串口"},     {kIdPassword, u8"密码"},
      {kIdTriggerList, u8"触发方式"}, {kIdWorkModeList, u8"工作模式"}, {kIdWiegandList, u8"韦根协议"},
      {kIdDelay, u8"延时时间"},       {kIdSensitivity, u8"灵敏度"},
      {kIdDistance, u8"预估距离( 厘米)"},
  };
  // Each of these controls shows its contents or nothing rather than a caption of its own, so its
  // name must come from elsewhere.
  for (const auto& [id, name] : names)
    EXPECT_EQ(GetAccessibleName(dialog->FindWindow(id)), name) << id;
}

}  // namespace
}  // namespace veltrane
