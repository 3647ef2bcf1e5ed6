// The about box: the application icon, the program's name and version.
#pragma once

#include <wx/dialog.h>

namespace veltrane {

extern const char kAboutCaption[];  // "关于 Veltrane"

// The version text of the about box, e.g. "Veltrane，版本 1.0.0.1".
wxString AboutVersionText();

class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};

}  // namespace veltrane
