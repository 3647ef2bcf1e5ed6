/*
 * Turns a pin text, "sha256:" followed by 64 hex digits, into the 32 bytes of a TlsPin, and gives
 * nullopt for anything else.
 */
#include <cctype>
#include <string>

#include "serial/tls_stage.h"

namespace veltrane {

std::optional<TlsPin> ParseTlsPin(const std::string& text) {
  static const std::string kPrefix = "sha256:";
  if (text.size() < kPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    // The prefix is compared case-insensitively, so "SHA256:" passes too.
    if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) return std::nullopt;
  }
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
  };
  TlsPin pin{};
  std::size_t count = 0;
  std::size_t i = kPrefix.size();
  while (i < text.size()) {
    // A colon only between two byte pairs.
    if (text[i] == ':') {
      // Refuses a colon at the start, at the end, or doubled.
      if (count == 0 || i + 1 >= text.size() || text[i + 1] == ':') return std::nullopt;
      ++i;
      continue;
    }
    // An odd digit left over, or a 33rd pair, is refused before anything is written.
    if (i + 1 >= text.size() || count == pin.size()) return std::nullopt;
    const int high = nibble(text[i]);
    const int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "ab" gives 10 << 4 | 11 = 171.
    pin[count++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  if (count != pin.size()) return std::nullopt;
  return pin;
}

}  // namespace veltrane
