// The clipboard on Windows: the system's own calls (common/), given the
// program's top window as the clipboard's owner.
#include <windows.h>

#include <wx/app.h>
#include <wx/window.h>

#include <string>

#include "common/clipboard_text_win32.h"
#include "ui/wx_clipboard.h"

namespace veltrane {

namespace {

HWND ClipboardOwner() {
  if (wxTheApp)
    if (wxWindow* top = wxTheApp->GetTopWindow()) return static_cast<HWND>(top->GetHWND());
  return GetActiveWindow();
}

}  // namespace

bool WxClipboard::SetText(const std::string& text) {
  return PutTextOnClipboard(ClipboardOwner(), text);
}

}  // namespace veltrane
