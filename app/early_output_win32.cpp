#include <windows.h>

#include "app/early_output.h"
#include "common/wide_text_win32.h"

namespace veltrane {

// A window program started from Explorer or a shortcut has no standard
// output; started from a console with its output redirected (to a file, a
// pipe) it has one, and the text goes there as UTF-8 bytes. A console
// itself would show UTF-8 garbled under code page 936, so it gets the text
// as UTF-16.
void ShowEarlyText(const std::string& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::wstring wide = WideFromUtf8(text);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
      if (WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
    } else if (GetFileType(out) != FILE_TYPE_UNKNOWN &&
               WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return;
    }
  }
  MessageBoxW(nullptr, wide.c_str(), L"Veltrane", MB_OK | MB_ICONINFORMATION);
}

}  // namespace veltrane
