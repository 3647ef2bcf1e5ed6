#include "ui/wx_clipboard.h"

#include <memory>

#include <wx/clipbrd.h>

#include "ui/wx_text.h"

namespace veltrane {

bool WxClipboard::SetText(const std::string& text) {
  wxClipboard* clipboard = wxTheClipboard;
  if (!clipboard || !clipboard->Open()) return false;
  // Ctrl+V pastes the clipboard proper, not the X primary selection.
  clipboard->UsePrimarySelection(false);
  // The clipboard takes ownership of the data object.
  auto data = std::make_unique<wxTextDataObject>(FromUtf8(text));
  const bool taken = clipboard->SetData(data.release());
  // Leave the text with a clipboard manager, where there is one, so that it
  // outlives the program.
  if (taken) clipboard->Flush();
  clipboard->Close();
  return taken;
}

}  // namespace veltrane
