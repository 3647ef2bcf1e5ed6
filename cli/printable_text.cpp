#include "cli/printable_text.h"

#include <cstdio>

namespace veltrane::cli {

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", u);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace veltrane::cli
