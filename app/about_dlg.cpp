#include "app/about_dlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/app_icons.h"
#include "common/utf8_text.h"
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
constexpr int kTextLeft = 42;
// A long path wraps rather than widening the box past the screen.
constexpr int kMaxTextWidth = 300;
// Breaks `text` into lines no wider than `maxWidth` pixels, after a path
// separator where the line has one: a path has no blanks to break at.
wxString BreakToWidth(const wxWindow* window, const wxString& text, int maxWidth) {
  wxString out;
  wxString line;
  for (const wxUniChar ch : text) {
    line += ch;
    if (line.length() < 2 || window->GetTextExtent(line).x <= maxWidth) continue;
    std::size_t keep = line.find_last_of(wxS("/\\"), line.length() - 2);
    keep = (keep == wxString::npos || keep == 0) ? line.length() - 1 : keep + 1;
    out += line.Left(keep) + '\n';
    line = line.Mid(keep);
  }
  return out + line;
}

const char kLibraryLabel[] = u8"发卡器动态链接库：";
const char kNotLoaded[] = u8"（未加载）";

}  // namespace

wxString AboutVersionText() { return FromUtf8(u8"Veltrane，版本 " VELTRANE_VERSION); }

// A directory name need not be UTF-8, and the toolkit would turn the whole
// line into nothing: invalid bytes are shown as replacement characters.
wxString AboutLibraryText(const std::string& libraryPath) {
  return FromUtf8(kLibraryLabel + (libraryPath.empty() ? std::string(kNotLoaded) : ValidUtf8(libraryPath)));
}

CAboutDlg::CAboutDlg(wxWindow* parent, const std::string& libraryPath)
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
  // As wide as the path needs (within reason); a longer path goes on lines
  // of its own below the label.
  // SetLabelText: an "&" in a path is a character, not a mnemonic.
  auto* library = new wxStaticText(this, wxID_ANY, wxString());
  library->SetLabelText(AboutLibraryText(libraryPath));
  const int maxWidth = ConvertDialogToPixels(wxSize(kMaxTextWidth, 0)).x;
  if (library->GetBestSize().x > maxWidth) {
    library->SetLabelText(FromUtf8(kLibraryLabel) + '\n' + BreakToWidth(library, FromUtf8(ValidUtf8(libraryPath)), maxWidth));
  }
  const wxSize libraryDlu = ConvertPixelsToDialog(library->GetBestSize());
  const int widthDlu = std::clamp(libraryDlu.x + 1, 114, kMaxTextWidth);
  const int libraryHeightDlu = libraryDlu.y + 1;
  auto* ok = new wxButton(this, wxID_OK, FromUtf8(u8"确定"));
  ok->SetDefault();
  const int okTop = 27 + std::max(libraryHeightDlu, 8) + 7;
  const Placed placed[] = {
      {picture, 14, 14, 21, 20},
      {name, kTextLeft, 14, widthDlu, 8},
      {library, kTextLeft, 27, widthDlu, libraryHeightDlu},
      {ok, kTextLeft + widthDlu - 50, okTop, 50, 14},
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
