// Creates the main dialog's controls from the template table and places
// them by their dialog-unit positions.
#pragma once

#include <map>

#include <wx/gdicmn.h>

class wxWindow;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxSlider;
class wxTextCtrl;

namespace veltrane {

struct MainDialogControls {
  wxTextCtrl* logBox = nullptr;
  wxTextCtrl* password = nullptr;
  wxTextCtrl* delay = nullptr;
  wxTextCtrl* distance = nullptr;
  wxComboBox* portList = nullptr;
  wxComboBox* triggerList = nullptr;
  wxComboBox* workModeList = nullptr;
  wxComboBox* wiegandList = nullptr;
  wxSlider* sensitivity = nullptr;
  wxCheckBox* channel1 = nullptr;
  wxCheckBox* channel2 = nullptr;
  wxCheckBox* channel3 = nullptr;
  wxCheckBox* repeatBlock = nullptr;
  wxCheckBox* cardSync = nullptr;
  wxCheckBox* remote = nullptr;
  wxCheckBox* outputEnable = nullptr;
  wxCheckBox* enhance = nullptr;
  wxButton* openClosePort = nullptr;
  std::map<int, wxWindow*> byId;  // every control with an identifier
};

// Where a control goes whose template rectangle is (x, y, width, height) in
// the dialog units of `dialog`. GTK widgets are taller than Win32 ones: a
// control whose best size exceeds the rectangle grows to it,
// keeping its left edge and its vertical centre, so that labels stay level
// with the boxes they name.
wxRect PlaceByDialogUnits(wxWindow* dialog, wxWindow* control, int x, int y, int width, int height);
// The same with the control's smallest size given.
wxRect PlaceByDialogUnits(wxWindow* dialog, wxSize smallest, int x, int y, int width, int height);

// A tick mark at every position of the slider, on both sides of it.
void SetSliderTicks(wxSlider* slider);

// Creates every control of the template as a child of `dialog`, whose font
// must already be set: the dialog units are measured in it. Tab order is the
// template order. Returns the controls and sets the dialog's client size so
// that everything fits.
MainDialogControls BuildMainDialogControls(wxWindow* dialog);

}  // namespace veltrane
