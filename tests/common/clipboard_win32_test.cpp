// The Windows clipboard as the log box's copy fills it: CRLF line ends in
// both formats, Chinese in the ANSI code page and in UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/clipboard_text_win32.h"
#include "common/wide_text_win32.h"

namespace veltrane {
namespace {

// Owner for the clipboard calls: a message-only STATIC window (parent HWND_MESSAGE), destroyed
// only if it was created; copying is deleted so one handle is never destroyed twice.
class Window {
 public:
  Window()
      : hwnd_(CreateWindowExW(0, L"STATIC", L"clipboard owner", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, GetModuleHandleW(nullptr), nullptr)) {}
  ~Window() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// Opens the clipboard as owner and copies one format's NUL-terminated text out while its memory is
// locked; an unopened clipboard, an absent format or a failed lock gives an empty string, and an
// opened clipboard is always closed.
template <typename Char>
std::basic_string<Char> ClipboardData(HWND owner, UINT format) {
  std::basic_string<Char> out;
  if (!OpenClipboard(owner)) return out;
  if (HANDLE data = GetClipboardData(format)) {
    if (const auto* text = static_cast<const Char*>(GlobalLock(data))) {
      out = text;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

TEST(ClipboardWin32, TextGoesOnWithCrlfInBothFormats) {
  Window owner;
  ASSERT_NE(owner.get(), nullptr);
  const std::string text = "\xE8\xAE\xBE\xE7\xBD\xAE\xE6\x88\x90\xE5\x8A\x9F\nline 2\r\nend\n";  // 设置成功
  ASSERT_TRUE(PutTextOnClipboard(owner.get(), text));
  const std::wstring wide = ClipboardData<wchar_t>(owner.get(), CF_UNICODETEXT);
  EXPECT_EQ(wide, L"\u8BBE\u7F6E\u6210\u529F\r\nline 2\r\nend\r\n");
  const std::string ansi = ClipboardData<char>(owner.get(), CF_TEXT);
  // Compared with the same text converted to the active code page, so the check holds under any
  // ANSI code page.
  EXPECT_EQ(ansi, NarrowFromWide(L"\u8BBE\u7F6E\u6210\u529F\r\nline 2\r\nend\r\n", CP_ACP));
}

}  // namespace
}  // namespace veltrane
