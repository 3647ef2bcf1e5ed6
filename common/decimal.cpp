/*
 * One scanner, ScanDecimal, reads blanks, a sign and digits; the other three functions differ only
 * in which of its results they accept.
 */
#include "common/decimal.h"

#include <climits>

namespace veltrane {

namespace {

// The blanks atoi skips in the C locale.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DecimalScan ScanDecimal(const std::string& text, std::size_t at) {
  DecimalScan scan;
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Magnitudes are kept within the limit of the sign read, so they never
  // leave long long however many digits follow.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    ++scan.digits;
    magnitude = magnitude * 10 + (text[at] - '0');
    // Example: "2147483648" passes INT_MAX, so it is held at 2147483647 and marked saturated;
    // after '-' the limit is 2147483648, so "-2147483648" is read without saturating.
    if (magnitude > limit) {
      magnitude = limit;
      scan.saturated = true;
    }
  }
  // Clamping comes before negating, so the result fits int: the largest negative magnitude is
  // exactly -INT_MIN.
  scan.value = static_cast<int>(negative ? -magnitude : magnitude);
  scan.end = at;
  return scan;
}

int AtoiSaturating(const std::string& text, std::size_t at) { return ScanDecimal(text, at).value; }

std::optional<int> ParseWholeDecimal(const std::string& text) {
  const DecimalScan scan = ScanDecimal(text);
  std::size_t at = scan.end;
  while (at < text.size() && IsBlank(text[at])) ++at;
  // A lone sign gives zero digits, and any non-blank after the number rejects it, so "12x" is
  // nullopt while " 12 " is 12.
  if (scan.digits == 0 || scan.saturated || at != text.size()) return std::nullopt;
  return scan.value;
}

std::optional<int> ParseDigits(const std::string& text, int max) {
  // Checking the first character rules out the leading blanks and sign that ScanDecimal would
  // accept.
  if (text.empty() || !IsDigit(text[0])) return std::nullopt;
  const DecimalScan scan = ScanDecimal(text);
  if (scan.end != text.size() || scan.saturated || scan.value > max) return std::nullopt;
  return scan.value;
}

}  // namespace veltrane
