/*
 * Checks that WithCrlfLineEnds puts a CR before each LF that lacks one and changes nothing else:
 * CRLF pairs, lone CRs and multibyte UTF-8 bytes stay, and empty text stays empty.
 */
#include "common/line_ends.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(WithCrlfLineEnds, OnlyBareLineFeedsChange) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"\n", "\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb\n\n", "a\rb\r\n\r\n"},
      {"\r\r\n\n", "\r\r\n\r\n"},
      {"\xE8\xAE\xBE\xE7\xBD\xAE\n\xE6\x88\x90\xE5\x8A\x9F", "\xE8\xAE\xBE\xE7\xBD\xAE\r\n\xE6\x88\x90\xE5\x8A\x9F"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithCrlfLineEnds(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace veltrane
