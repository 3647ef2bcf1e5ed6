// Decimal numbers read from text, all by one reader. It never overflows: a
// number beyond the int range is held at the nearest limit, and the caller
// learns that it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace veltrane {

struct DecimalScan {
  int value = 0;           // 0 when there were no digits
  std::size_t digits = 0;  // digits read; 0: no number at all
  std::size_t end = 0;     // where the reading stopped
  bool saturated = false;  // the digits named a number beyond the int range
};

// Reads the way atoi does, from `at`: leading blanks, an optional sign, then
// digits up to the first non-digit.
DecimalScan ScanDecimal(const std::string& text, std::size_t at = 0);

// atoi without its undefined behaviour: no digits give 0, a number beyond
// the int range saturates.
int AtoiSaturating(const std::string& text, std::size_t at = 0);

// A whole decimal number (blanks around it and a sign allowed) within the
// int range; nullopt for any other text.
std::optional<int> ParseWholeDecimal(const std::string& text);

// Digits only (no blanks, no sign) naming a number from 0 to `max`; nullopt
// for any other text.
std::optional<int> ParseDigits(const std::string& text, int max);

}  // namespace veltrane
