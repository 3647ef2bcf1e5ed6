#include "serial/failure_text.h"

#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veltrane {

namespace {

std::string UnknownError(int code) { return "Unknown error " + std::to_string(code); }

#ifndef _WIN32
// strerror_r comes in two shapes: XSI returns 0 and fills the buffer, GNU
// returns the text (which may not be the buffer). Overloads pick the right
// reading for whichever the C library declares.
[[maybe_unused]] const char* ErrorResult(int rc, const char* buffer) {
  if (rc == 0) return buffer;
  if (rc > 0) errno = rc;  // newer libraries return the code instead of setting errno
  return nullptr;
}
[[maybe_unused]] const char* ErrorResult(const char* text, const char*) { return text; }
#endif

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

#ifdef _WIN32
std::string SystemErrorText(int code) {
  wchar_t* wide = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  if (length == 0 || wide == nullptr) return UnknownError(code);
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
  return text.empty() ? UnknownError(code) : text;
}
#else
std::string SystemErrorText(int code) {
  // Grow the buffer until the text fits, so a long message is never cut.
  for (std::size_t size = 256; size <= 64 * 1024; size *= 4) {
    std::vector<char> buffer(size, '\0');
    errno = 0;
    const char* text = ErrorResult(strerror_r(code, buffer.data(), buffer.size()), buffer.data());
    if (text == nullptr) {
      if (errno == ERANGE) continue;  // XSI: the buffer was too small
      return UnknownError(code);
    }
    // GNU fills at most size-1 bytes of its own buffer: a full one may be cut.
    if (text == buffer.data() && std::strlen(text) + 1 >= size) continue;
    std::string result = TrimLineEnd(text);
    if (result.empty() || result.rfind("Unknown error", 0) == 0) return UnknownError(code);
    return result;
  }
  return UnknownError(code);
}
#endif

std::string FormatFailureText(const std::string& operation, const std::string& systemText,
                              int portNumber) {
  return "WARNING:  " + operation + " Failed with the following error: \n" + systemText +
         "\nPort: " + std::to_string(portNumber) + "\n";
}

}  // namespace veltrane
