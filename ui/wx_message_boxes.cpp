#include "ui/wx_message_boxes.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "ui/wx_text.h"

namespace veltrane {

namespace {

long IconStyle(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kError:
      return wxICON_ERROR;
    case BoxIcon::kWarning:
      return wxICON_WARNING;
    case BoxIcon::kInformation:
      return wxICON_INFORMATION;
    case BoxIcon::kNone:
      break;
  }
  return wxICON_NONE;
}

}  // namespace

std::string ApplicationName() {
  // wx derives the name from argv[0] without its directory (and, on Windows,
  // without its extension), unless someone set another.
  return wxTheApp ? ToUtf8(wxTheApp->GetAppName()) : std::string("veltrane");
}

void WxMessageBoxes::Show(const std::string& text, const std::string& caption, BoxIcon icon) {
  wxWindow* owner = owner_ ? owner_() : nullptr;
  wxMessageDialog box(owner, FromUtf8(text), FromUtf8(caption.empty() ? ApplicationName() : caption),
                      wxOK | IconStyle(icon));
  box.SetOKLabel(FromUtf8(u8"确定"));
  box.ShowModal();
}

}  // namespace veltrane
