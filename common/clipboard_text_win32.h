// Plain text onto the Windows clipboard: as CF_TEXT in the ANSI code page
// (936 on a Simplified Chinese system), so older programs paste it too, and
// as CF_UNICODETEXT for the rest; both with CRLF line ends, as Windows
// programs expect. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace veltrane {

// Replaces the clipboard's content with `utf8`. `owner` must be a window:
// a clipboard emptied without one has no owner and takes no data. False
// when the clipboard could not be opened or did not take both formats.
bool PutTextOnClipboard(HWND owner, const std::string& utf8);

}  // namespace veltrane
