#include "app/about_dlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/app_icons.h"
#include "ui/dialog_layout.h"
#include "ui/dialog_template.h"
#include "ui/wx_text.h"

#ifndef VELTRANE_VERSION
#error "VELTRANE_VERSION must be defined by the build"
#endif

namespace veltrane {

const char kAboutCaption[] = u8"关于 Veltrane";

namespace {
constexpr int kAboutWidth = 170;  // dialog units
constexpr int kAboutHeight = 62;
constexpr int kMarginDlu = 7;
}  // namespace

wxString AboutVersionText() { return FromUtf8(u8"Veltrane，版本 " VELTRANE_VERSION); }

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FromUtf8(kAboutCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(kDialogFontPoints);
  SetFont(font);

  struct Placed {
    wxWindow* control;
    int x, y, width, height;
  };
  const wxIcon icon = ApplicationIcon(32);
  auto* picture = new wxStaticBitmap(this, wxID_ANY, wxBitmap(icon));
  auto* name = new wxStaticText(this, wxID_ANY, AboutVersionText());
  auto* ok = new wxButton(this, wxID_OK, FromUtf8(u8"确定"));
  ok->SetDefault();
  const Placed placed[] = {
      {picture, 14, 14, 21, 20},
      {name, 42, 14, 114, 8},
      {ok, 113, 41, 50, 14},
  };
  wxRect used;
  for (const Placed& p : placed) {
    const wxRect rect = PlaceByDialogUnits(this, p.control, p.x, p.y, p.width, p.height);
    p.control->SetSize(rect);
    used.Union(rect);
  }
  const wxSize templateSize = ConvertDialogToPixels(wxSize(kAboutWidth, kAboutHeight));
  const wxSize margin = ConvertDialogToPixels(wxSize(kMarginDlu, kMarginDlu));
  SetClientSize(std::max(templateSize.x, used.GetRight() + 1 + margin.x),
                std::max(templateSize.y, used.GetBottom() + 1 + margin.y));
  SetIcons(ApplicationIcons());
  ok->SetFocus();
  CentreOnParent();
}

}  // namespace veltrane
