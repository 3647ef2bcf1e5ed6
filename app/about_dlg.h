// The about box: the application icon, the program's name and version, and
// where the card issuer's library was loaded from (so the stand-in can be
// told from the vendor's).
#pragma once

#include <string>

#include <wx/dialog.h>

namespace veltrane {

extern const char kAboutCaption[];  // "关于 Veltrane"

// The version text of the about box, e.g. "Veltrane，版本 1.0.0.1".
wxString AboutVersionText();
// The library line of the about box, e.g.
// "发卡器动态链接库：/usr/lib/libPublishAPI.so"; bytes of the path that are
// not UTF-8 show as U+FFFD.
wxString AboutLibraryText(const std::string& libraryPath);

class CAboutDlg : public wxDialog {
 public:
  CAboutDlg(wxWindow* parent, const std::string& libraryPath);
};

}  // namespace veltrane
