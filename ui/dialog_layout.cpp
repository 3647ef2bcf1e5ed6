/*
 * Builds the main dialog from the template table in two passes, group boxes first and then every
 * other control. Each control is created by kind, given a pixel rectangle from its dialog-unit
 * rectangle and recorded by identifier. A control whose GTK best size exceeds its template
 * rectangle grows to it, keeping its left edge and vertical centre. Text boxes and lists are
 * measured against the widest string they must show instead of GTK's wide default. The compact
 * style is applied before any control exists, so every best size reflects the trimmed padding. The
 * client area then covers all placed rectangles plus a margin.
 */
#include "ui/dialog_layout.h"

#include <algorithm>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/accessible_name.h"
#include "ui/compact_style.h"
#include "ui/dialog_template.h"
#include "ui/option_tables.h"
#include "ui/wx_text.h"

namespace veltrane {

namespace {

// Height in dialog units of the edit part of a drop-down list; the template's
// height of a drop-down includes its open list.
constexpr int kDropDownEditHeight = 14;
// Room kept free right and below the outermost control.
constexpr int kMarginDlu = 7;

wxWindow* CreateControl(wxWindow* parent, const ControlDef& def) {
  const wxString caption = FromUtf8(def.caption);
  // Id 0 becomes wxID_ANY, letting wx choose; such controls stay out of byId.
  const int id = def.id != 0 ? def.id : wxID_ANY;
  switch (def.kind) {
    case ControlKind::kLogBox:
      return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    case ControlKind::kButton:
      return new wxButton(parent, id, caption);
    case ControlKind::kLabel:
      return new wxStaticText(parent, id, caption);
    case ControlKind::kPortList:
      // wxCB_SORT keeps the port names in order however they are added.
      return new wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                            nullptr, wxCB_DROPDOWN | wxCB_SORT);
    case ControlKind::kDropDown:
      return new wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                            nullptr, wxCB_DROPDOWN);
    case ControlKind::kText:
      return new wxTextCtrl(parent, id, wxEmptyString);
    case ControlKind::kReadOnlyText:
      return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_READONLY);
    case ControlKind::kCheckBox:
      return new wxCheckBox(parent, id, caption);
    case ControlKind::kSlider: {
      auto* slider = new wxSlider(parent, id, 0, 0, kSliderMax, wxDefaultPosition, wxDefaultSize,
                                  wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_BOTH);
      SetSliderTicks(slider);
      return slider;
    }
    case ControlKind::kGroupBox:
      return new wxStaticBox(parent, id, caption);
  }
  return nullptr;
}

// The widest text a box or list of the template has to show in full.
wxString WidestContent(int id) {
  // Lengths are compared in wxString characters after UTF-8 decoding, so a four-character Chinese
  // name counts 4 rather than its 12 bytes; ties keep the earlier name.
  auto widest = [](const auto& names) {
    wxString text;
    for (const char* name : names)
      if (FromUtf8(name).length() > text.length()) text = FromUtf8(name);
    return text;
  };
  switch (id) {
    case kIdPortList:
      return "COM256 ";
    case kIdTriggerList:
      return widest(TriggerModeNames);
    case kIdWorkModeList:
      return widest(WorkModeNames);
    case kIdWiegandList:
      return widest(WiegandNames);
    case kIdPassword:
      return "65535";
    default:
      // Any other id, the delay and distance boxes among them, is sized for a four-character
      // sample.
      return "-128";  // the delay and the distance
  }
}

// The smallest size that shows the control's content: GTK's own best size
// for text boxes and lists asks for room for some twenty characters.
wxSize ContentSize(wxWindow* control, const ControlDef& def) {
  const wxSize best = control->GetBestSize();
  switch (def.kind) {
    case ControlKind::kText:
    case ControlKind::kReadOnlyText:
    case ControlKind::kDropDown:
    case ControlKind::kPortList: {
      // GetSizeFromTextSize adds the control's own borders, padding and, for a combo box, its
      // button to the text width; the height stays GTK's best height.
      const int text = control->GetTextExtent(WidestContent(def.id)).x;
      return wxSize(static_cast<wxControl*>(control)->GetSizeFromTextSize(text).x, best.y);
    }
    default:
      return best;
  }
}

wxRect PlaceRect(wxWindow* dialog, wxWindow* control, const ControlDef& def) {
  // Group boxes and the log box take exactly their template rectangle, as they frame or fill an
  // area rather than fit content.
  if (def.kind == ControlKind::kGroupBox || def.kind == ControlKind::kLogBox)
    return wxRect(dialog->ConvertDialogToPixels(wxPoint(def.x, def.y)),
                  dialog->ConvertDialogToPixels(wxSize(def.width, def.height)));
  int height = def.height;
  // A drop-down's template height counts its open list: the trigger list's 23 becomes 14, so it is
  // centred on the row of its edit part.
  if (def.kind == ControlKind::kDropDown || def.kind == ControlKind::kPortList)
    height = std::min(height, kDropDownEditHeight);
  return PlaceByDialogUnits(dialog, ContentSize(control, def), def.x, def.y, def.width, height);
}

}  // namespace

void SetSliderTicks(wxSlider* slider) {
  // GTK draws no tick marks for wxSL_AUTOTICKS alone, and wx puts the ones
  // it draws below the slider only.
  slider->SetTickFreq(1);
#ifdef __WXGTK__
  using AddMark = void (*)(void* scale, double value, int position, const char* markup);
  // Looked up once per process; a GTK without this function gets only wx's own ticks.
  static const auto add = reinterpret_cast<AddMark>(dlsym(RTLD_DEFAULT, "gtk_scale_add_mark"));
  constexpr int kAbove = 2;  // GTK_POS_TOP
  if (add)
    for (int value = slider->GetMin(); value <= slider->GetMax(); ++value)
      add(slider->GetConnectWidget(), value, kAbove, nullptr);
#endif
}

wxRect PlaceByDialogUnits(wxWindow* dialog, wxWindow* control, int x, int y, int width, int height) {
  return PlaceByDialogUnits(dialog, control->GetBestSize(), x, y, width, height);
}

wxRect PlaceByDialogUnits(wxWindow* dialog, wxSize best, int x, int y, int width, int height) {
  const wxPoint pos = dialog->ConvertDialogToPixels(wxPoint(x, y));
  const wxSize size = dialog->ConvertDialogToPixels(wxSize(width, height));
  const int grownWidth = std::max(size.x, best.x);
  const int grownHeight = std::max(size.y, best.y);
  // For example, a template height of 21 pixels with a best height of 29 grows to 29 and moves up
  // by (21 - 29) / 2 = -4 pixels, keeping the centre; the width grows rightwards only.
  return wxRect(pos.x, pos.y + (size.y - grownHeight) / 2, grownWidth, grownHeight);
}

MainDialogControls BuildMainDialogControls(wxWindow* dialog) {
  // Must run before any GetBestSize so that sizes reflect the compact padding.
  ApplyCompactStyle();
  MainDialogControls c;
  wxRect used;
  // Group boxes go first so that they lie beneath the controls they frame;
  // they take no focus, so the tab order stays the template order.
  for (bool groups : {true, false}) {
    for (const ControlDef& def : kMainDialogTemplate) {
      if ((def.kind == ControlKind::kGroupBox) != groups) continue;
      wxWindow* control = CreateControl(dialog, def);
      const wxRect rect = PlaceRect(dialog, control, def);
      control->SetSize(rect);
      // used collects the bounding box of every placed rectangle, grown sizes included, for the
      // client size below.
      used.Union(rect);
      if (def.accessibleName) SetAccessibleName(control, def.accessibleName);
      if (def.id != 0) c.byId[def.id] = control;
    }
  }

  // at() throws std::out_of_range when the template lacks one of these ids; each static_cast
  // relies on the template giving that id the matching kind.
  auto get = [&](int id) { return c.byId.at(id); };
  c.logBox = static_cast<wxTextCtrl*>(get(kIdLogBox));
  c.password = static_cast<wxTextCtrl*>(get(kIdPassword));
  c.delay = static_cast<wxTextCtrl*>(get(kIdDelay));
  c.distance = static_cast<wxTextCtrl*>(get(kIdDistance));
  c.portList = static_cast<wxComboBox*>(get(kIdPortList));
  c.triggerList = static_cast<wxComboBox*>(get(kIdTriggerList));
  c.workModeList = static_cast<wxComboBox*>(get(kIdWorkModeList));
  c.wiegandList = static_cast<wxComboBox*>(get(kIdWiegandList));
  c.sensitivity = static_cast<wxSlider*>(get(kIdSensitivity));
  c.channel1 = static_cast<wxCheckBox*>(get(kIdChannel1));
  c.channel2 = static_cast<wxCheckBox*>(get(kIdChannel2));
  c.channel3 = static_cast<wxCheckBox*>(get(kIdChannel3));
  c.repeatBlock = static_cast<wxCheckBox*>(get(kIdRepeatBlock));
  c.cardSync = static_cast<wxCheckBox*>(get(kIdCardSync));
  c.remote = static_cast<wxCheckBox*>(get(kIdRemote));
  c.outputEnable = static_cast<wxCheckBox*>(get(kIdOutputEnable));
  c.enhance = static_cast<wxCheckBox*>(get(kIdEnhance));
  c.openClosePort = static_cast<wxButton*>(get(kIdOpenClosePort));

  const wxSize templateSize =
      dialog->ConvertDialogToPixels(wxSize(kMainDialogWidth, kMainDialogHeight));
  const wxSize margin = dialog->ConvertDialogToPixels(wxSize(kMarginDlu, kMarginDlu));
  // GetRight and GetBottom are inclusive, hence the +1; the client size never drops below the
  // template's own size.
  dialog->SetClientSize(std::max(templateSize.x, used.GetRight() + 1 + margin.x),
                        std::max(templateSize.y, used.GetBottom() + 1 + margin.y));
  return c;
}

}  // namespace veltrane
