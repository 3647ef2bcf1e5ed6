// The system's words for a GetLastError() code, in the user's language,
// whatever its length (the system allocates the buffer).
#include <windows.h>

#include "serial/system_error_text.h"

namespace veltrane {

std::string SystemErrorText(int code) {
  wchar_t* wide = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  if (length == 0 || wide == nullptr) return UnknownErrorText(code);
  std::string text;
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes > 0) {
    text.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), bytes, nullptr,
                        nullptr);
  }
  LocalFree(wide);
  text = TrimLineEnd(std::move(text));
  return text.empty() ? UnknownErrorText(code) : text;
}

}  // namespace veltrane
