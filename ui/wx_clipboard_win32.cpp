// The clipboard on Windows: the text as CF_TEXT in the ANSI code page (936
// on a Simplified Chinese system), so older programs paste it too, and as
// CF_UNICODETEXT for the rest. Both in movable global memory, owned by the
// clipboard once handed over.
#include <windows.h>

#include <wx/app.h>
#include <wx/window.h>

#include <cstring>
#include <string>

#include "common/wide_text_win32.h"
#include "ui/wx_clipboard.h"

namespace veltrane {

namespace {

// Movable global memory holding `size` bytes of `data` and a terminating
// zero of `unit` bytes; null when the system has no memory to give.
HGLOBAL GlobalCopy(const void* data, std::size_t size, std::size_t unit) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + unit);
  if (!memory) return nullptr;
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return nullptr;
  }
  if (size > 0) std::memcpy(target, data, size);
  GlobalUnlock(memory);
  return memory;
}

// Hands memory to the clipboard, which then owns it; frees it when refused.
bool Put(UINT format, HGLOBAL memory) {
  if (!memory) return false;
  if (SetClipboardData(format, memory)) return true;
  GlobalFree(memory);
  return false;
}

class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != 0) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

HWND ClipboardOwner() {
  // Emptying a clipboard opened without a window leaves it without an
  // owner, and then it takes no data.
  if (wxTheApp)
    if (wxWindow* top = wxTheApp->GetTopWindow()) return static_cast<HWND>(top->GetHWND());
  return GetActiveWindow();
}

}  // namespace

bool WxClipboard::SetText(const std::string& text) {
  const std::wstring wide = WideFromUtf8(text);
  const std::string ansi = NarrowFromWide(wide, CP_ACP);
  OpenedClipboard clipboard(ClipboardOwner());
  if (!clipboard.open() || !EmptyClipboard()) return false;
  const bool ansiTaken = Put(CF_TEXT, GlobalCopy(ansi.data(), ansi.size(), 1));
  const bool wideTaken = Put(CF_UNICODETEXT, GlobalCopy(wide.data(), wide.size() * sizeof(wchar_t), sizeof(wchar_t)));
  return ansiTaken && wideTaken;
}

}  // namespace veltrane
