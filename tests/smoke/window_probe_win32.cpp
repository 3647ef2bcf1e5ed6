// Looks at the running program's main window from outside, as a screen
// reader would, for the end-to-end smoke test under Wine: where each control
// is (so real mouse clicks can be aimed at it) and what it shows. It never
// clicks, types or sends anything to the window itself.
//
//   window_probe wait SECONDS       until the main window exists (status 1: never came)
//   window_probe gone SECONDS       until no main window exists
//   window_probe where ID           screen centre of control ID: "X Y"
//   window_probe text ID            the control's text, UTF-8
//   window_probe items ID           a combo box's items, one a line, "*" before the selected one
//   window_probe about SECONDS      until a window titled as the about box exists
//   window_probe rect 0             the main window's screen rectangle: "X Y W H"
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/wide_text_win32.h"

namespace {

HWND MainWindow() { return FindWindowW(nullptr, veltrane::WideFromUtf8(u8"免掏卡工具软件").c_str()); }

bool WaitFor(bool present, const wchar_t* title, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const bool found = (title ? FindWindowW(nullptr, title) : MainWindow()) != nullptr;
    if (found == present) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::wstring TextOf(HWND window) {
  const int length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = static_cast<int>(SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_probe wait|gone|where|text|items|about ARG\n");
    return 2;
  }
  // Bytes out as they are: no "\r" added before every "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string command = argv[1];
  const int arg = std::atoi(argv[2]);
  if (command == "wait") return WaitFor(true, nullptr, arg) ? 0 : 1;
  if (command == "gone") return WaitFor(false, nullptr, arg) ? 0 : 1;
  if (command == "about") return WaitFor(true, veltrane::WideFromUtf8(u8"关于 Veltrane").c_str(), arg) ? 0 : 1;

  const HWND main = MainWindow();
  if (!main) {
    std::fprintf(stderr, "no main window\n");
    return 1;
  }
  if (command == "rect") {
    RECT r{};
    GetWindowRect(main, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  const HWND control = GetDlgItem(main, arg);
  if (!control) {
    std::fprintf(stderr, "no control %d\n", arg);
    return 1;
  }
  if (command == "where") {
    RECT r{};
    GetWindowRect(control, &r);
    std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return 0;
  }
  if (command == "text") {
    Print(veltrane::NarrowFromWide(TextOf(control)));
    return 0;
  }
  if (command == "items") {
    const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
    const LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      const LRESULT length = SendMessageW(control, CB_GETLBTEXTLEN, i, 0);
      std::wstring item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
      SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
      item.resize(static_cast<std::size_t>(length > 0 ? length : 0));
      Print((i == selected ? "*" : "") + veltrane::NarrowFromWide(item) + "\n");
    }
    return 0;
  }
  std::fprintf(stderr, "unknown command %s\n", command.c_str());
  return 2;
}
