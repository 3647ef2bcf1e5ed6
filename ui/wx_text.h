// Conversions between the UTF-8 texts of the logic and wxString. wx 3.2 sets
// no C locale, so a narrow literal with Chinese characters would turn into an
// empty wxString: every user-visible text goes through FromUtf8.
#pragma once

#include <string>

#include <wx/string.h>

namespace veltrane {

inline wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}
inline wxString FromUtf8(const char* text) { return wxString::FromUTF8(text); }

inline std::string ToUtf8(const wxString& text) {
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

}  // namespace veltrane
