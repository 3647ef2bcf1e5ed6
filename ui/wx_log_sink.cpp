/*
 * Converts the logic's text into the log box's line ends, then has the user-interface thread
 * replace the box's contents.
 */
#include "ui/wx_log_sink.h"

#include <wx/textctrl.h>

#include "ui/wx_text.h"

namespace veltrane {

std::string ToDisplayLines(const std::string& text) {
#ifdef __WXMSW__
  return text;
#else
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '\r' followed by '\n' is dropped; a lone or final '\r' stays, so "a\r\nb\r" becomes
    // "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
#endif
}

void WxLogSink::SetText(const std::string& text) {
  const wxString shown = FromUtf8(ToDisplayLines(text));
  call_.Run([this, &shown] { box_->ChangeValue(shown); }, cancel_);
}

}  // namespace veltrane
