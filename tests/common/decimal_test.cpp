// The one decimal reader: atoi's reading without overflow, whole numbers,
// and bare digits with a ceiling.
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace veltrane {
namespace {

TEST(ScanDecimal, ReadsLikeAtoiAndSaysWhereItStopped) {
  struct Case {
    const char* text;
    int value;
    std::size_t digits, end;
    bool saturated;
  };
  // end is the index just past the last digit, or past the skipped whitespace and sign when no
  // digit follows ("-" ends at 1); an overflowing number is clamped to INT_MAX or INT_MIN with
  // saturated set, while 27 digits that are mostly leading zeros still give 12 unclamped.
  const Case cases[] = {
      {" -56x", -56, 2, 4, false},
      {"x5", 0, 0, 0, false},
      {"+300", 300, 3, 4, false},
      {"\t\n 7 8", 7, 1, 4, false},
      {"-", 0, 0, 1, false},
      {"", 0, 0, 0, false},
      {"2147483647", INT_MAX, 10, 10, false},
      {"-2147483648", INT_MIN, 10, 11, false},
      {"2147483648", INT_MAX, 10, 10, true},
      {"99999999999999999999", INT_MAX, 20, 20, true},
      {"-99999999999999999999", INT_MIN, 20, 21, true},
      {"000000000000000000000000012", 12, 27, 27, false},
  };
  for (const Case& c : cases) {
    const DecimalScan scan = ScanDecimal(c.text);
    EXPECT_EQ(scan.value, c.value) << "'" << c.text << "'";
    EXPECT_EQ(scan.digits, c.digits) << "'" << c.text << "'";
    EXPECT_EQ(scan.end, c.end) << "'" << c.text << "'";
    EXPECT_EQ(scan.saturated, c.saturated) << "'" << c.text << "'";
    EXPECT_EQ(AtoiSaturating(c.text), c.value) << "'" << c.text << "'";
  }
  // The second argument starts the scan at index 3, so "COM12 " reads as 12.
  EXPECT_EQ(AtoiSaturating("COM12 ", 3), 12);
}

TEST(ParseWholeDecimal, AcceptsOnlyAWholeDecimalNumber) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // Only blanks may surround the number; empty or blank text, a lone sign, any other character, or
  // a value outside int gives nullopt instead of a clamped value, while INT_MAX and INT_MIN
  // themselves are accepted.
  const Case cases[] = {
      {"57203", 57203},   {" 12 ", 12},           {"-5", -5},
      {"+7", 7},          {"0", 0},               {"", std::nullopt},
      {"  ", std::nullopt}, {"12a", std::nullopt}, {"1 2", std::nullopt},
      {"-", std::nullopt}, {"abc", std::nullopt}, {"4294967296", std::nullopt},
      {"2147483648", std::nullopt},               {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},                   {"-2147483649", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWholeDecimal(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseDigits, TakesBareDigitsUpToTheCeiling) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // With ceiling 255 only bare digits pass, with no sign or blank; a leading zero is allowed, 256
  // is refused, and twenty digits are refused rather than wrapped.
  const Case cases[] = {
      {"0", 0},           {"255", 255},           {"0255", 255},          {"256", std::nullopt},
      {"", std::nullopt}, {"+1", std::nullopt},   {"-1", std::nullopt},   {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"1x", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDigits(c.text, 255), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace veltrane
