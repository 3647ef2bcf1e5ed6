// The baseline for start-up figures: the smallest modal wx dialog of the same
// toolkit, with nothing of the tool in it. With --cjk it also shows one
// Chinese label, so the CJK font is loaded as it is for the tool.
#include <wx/wx.h>

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    wxDialog dialog(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(600, 450));
    new wxButton(&dialog, wxID_OK, "OK", wxPoint(20, 20));
    if (argc > 1 && argv[1] == wxString("--cjk"))
      new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(u8"设备设置"), wxPoint(20, 60));
    dialog.ShowModal();
    return false;
  }
};

wxIMPLEMENT_APP(BareApp);
