/*
 * Each byte becomes two upper-case digits from its high and low nibbles, with blanks between, so
 * bytes 0x09 and 0xFF give "09 FF".
 */
#include "common/hex_text.h"

namespace veltrane {

std::string FormatHex(const uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace veltrane
