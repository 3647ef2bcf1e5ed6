#include "common/clipboard_text_win32.h"

#include <cstring>

#include "common/line_ends.h"
#include "common/wide_text_win32.h"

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

}  // namespace

bool PutTextOnClipboard(HWND owner, const std::string& utf8) {
  const std::wstring wide = WideFromUtf8(WithCrlfLineEnds(utf8));
  const std::string ansi = NarrowFromWide(wide, CP_ACP);
  OpenedClipboard clipboard(owner);
  if (!clipboard.open() || !EmptyClipboard()) return false;
  const bool ansiTaken = Put(CF_TEXT, GlobalCopy(ansi.data(), ansi.size(), 1));
  const bool wideTaken =
      Put(CF_UNICODETEXT, GlobalCopy(wide.data(), wide.size() * sizeof(wchar_t), sizeof(wchar_t)));
  return ansiTaken && wideTaken;
}

}  // namespace veltrane
