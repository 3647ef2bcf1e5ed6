// The start-up baseline that holds the tool's controls but nothing else: the
// main dialog's window and every control created from the same template, in
// the same font and style, with no port, no card library, no config.ini and
// no handlers. The tool's figures above this one are what its own logic
// costs; this one above the bare dialog is what the toolkit's controls cost.
#include <wx/settings.h>
#include <wx/wx.h>

#include "ui/dialog_layout.h"
#include "ui/dialog_template.h"

namespace {

constexpr long kStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

class LayoutApp : public wxApp {
 public:
  bool OnInit() override {
    wxDialog dialog(nullptr, wxID_ANY, "layout", wxDefaultPosition, wxDefaultSize, kStyle);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(veltrane::kDialogFontPoints);
    dialog.SetFont(font);
    veltrane::BuildMainDialogControls(&dialog);
    dialog.ShowModal();
    return false;
  }
};

}  // namespace

wxIMPLEMENT_APP(LayoutApp);
