// The system's words for an errno value.
#include <cerrno>
#include <cstring>
#include <vector>

#include "serial/system_error_text.h"

namespace veltrane {

namespace {

// strerror_r comes in two shapes: XSI returns 0 and fills the buffer, GNU
// returns the text (which may not be the buffer). Overloads pick the right
// reading for whichever the C library declares.
[[maybe_unused]] const char* ErrorResult(int rc, const char* buffer) {
  if (rc == 0) return buffer;
  if (rc > 0) errno = rc;  // newer libraries return the code instead of setting errno
  return nullptr;
}
[[maybe_unused]] const char* ErrorResult(const char* text, const char*) { return text; }

}  // namespace

std::string SystemErrorText(int code) {
  // Grow the buffer until the text fits, so a long message is never cut.
  for (std::size_t size = 256; size <= 64 * 1024; size *= 4) {
    std::vector<char> buffer(size, '\0');
    errno = 0;
    const char* text = ErrorResult(strerror_r(code, buffer.data(), buffer.size()), buffer.data());
    if (text == nullptr) {
      if (errno == ERANGE) continue;  // XSI: the buffer was too small
      return UnknownErrorText(code);
    }
    // GNU fills at most size-1 bytes of its own buffer: a full one may be cut.
    if (text == buffer.data() && std::strlen(text) + 1 >= size) continue;
    std::string result = TrimLineEnd(text);
    if (result.empty() || result.rfind("Unknown error", 0) == 0) return UnknownErrorText(code);
    return result;
  }
  return UnknownErrorText(code);
}

}  // namespace veltrane
