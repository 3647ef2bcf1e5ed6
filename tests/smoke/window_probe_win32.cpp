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
//   window_probe about SECONDS      until a window titled as the about box exists ("about box")
//   window_probe rect 0             the main window's screen rectangle: "X Y W H"
//   window_probe box SECONDS        until a message box shows: its caption and its controls' texts, a line each
//   window_probe clip 0             the clipboard's CF_TEXT bytes, then its CF_UNICODETEXT in UTF-8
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

bool HasButton(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (std::wstring(cls) == L"Button") return true;
  }
  return false;
}

// A dialog with a button to answer: the setup program's "unpacking data"
// banner, shown while a large installer unpacks on a busy machine, is a
// dialog too, but one without buttons that closes by itself.
BOOL CALLBACK PickMessageBox(HWND window, LPARAM data) {
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (IsWindowVisible(window) && std::wstring(cls) == L"#32770" && HasButton(window)) {
    *reinterpret_cast<HWND*>(data) = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindMessageBox() {
  HWND found = nullptr;
  EnumWindows(PickMessageBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring TextOf(HWND window);

int ShowMessageBox(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  HWND box = nullptr;
  while (!(box = FindMessageBox())) {
    if (std::chrono::steady_clock::now() > end) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The caption, then the text of every control in it (the message, the
  // buttons), whichever kind of box the toolkit chose.
  std::string out = veltrane::NarrowFromWide(TextOf(box));
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::wstring text = TextOf(child);
    if (!text.empty()) out += "\n" + veltrane::NarrowFromWide(text);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int ShowClipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  std::string out;
  if (HANDLE ansi = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(ansi))) {
      out += bytes;
      GlobalUnlock(ansi);
    }
  }
  out += "\n";
  if (HANDLE wide = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* chars = static_cast<const wchar_t*>(GlobalLock(wide))) {
      out += veltrane::NarrowFromWide(chars);
      GlobalUnlock(wide);
    }
  }
  CloseClipboard();
  out += "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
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
  // Real pixels, as the program (which is DPI aware) has them, also when
  // the display is set above 96 DPI.
  SetProcessDPIAware();
  // Bytes out as they are: no "\r" added before every "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string command = argv[1];
  const int arg = std::atoi(argv[2]);
  if (command == "wait") return WaitFor(true, nullptr, arg) ? 0 : 1;
  if (command == "gone") return WaitFor(false, nullptr, arg) ? 0 : 1;
  if (command == "box") return ShowMessageBox(arg);
  if (command == "clip") return ShowClipboard();
  if (command == "about") {
    // Also said on stdout: started on a Wine virtual desktop (through
    // explorer), the probe's exit status does not come back.
    const bool found = WaitFor(true, veltrane::WideFromUtf8(u8"关于 Veltrane").c_str(), arg);
    if (found) Print("about box\n");
    return found ? 0 : 1;
  }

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
