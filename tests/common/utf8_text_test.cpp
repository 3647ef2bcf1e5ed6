// Bytes that are not UTF-8 (a directory name on Linux can be anything) made
// showable without losing the valid text around them.
#include "common/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(ValidUtf8, InvalidBytesBecomeReplacementCharactersOnePerByte) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Each byte that starts no valid sequence becomes a replacement of its own. A sequence cut short
  // or overlong gives one per byte it held, and a sequence cut by an ASCII byte keeps that byte.
  // The highest code point is kept, while the one above it turns into four replacements.
  const Case cases[] = {
      {"valid text is kept as it is", u8"/opt/发卡器/lib.so", u8"/opt/发卡器/lib.so"},
      {"empty", "", ""},
      {"the longest sequences and the highest code point", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"two bytes that are no UTF-8 amid a path", "/home/\xFF\xFE/lib.so", "/home/" + r + r + "/lib.so"},
      {"Latin-1 e acute", "caf\xE9.so", "caf" + r + ".so"},
      {"a stray continuation byte", "a\x80" "b", "a" + r + "b"},
      {"a sequence cut by the end", u8"x\xE5\x8F", "x" + r + r},
      {"a sequence cut by an ASCII byte", "\xE5\x8F/", r + r + "/"},
      {"overlong slash", "\xC0\xAF", r + r},
      {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"lead bytes that never start a sequence", "\xF5\xF8\xFC", r + r + r},
      {"NUL is a character like any other", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // Names the failing case in the report, since the inputs themselves may not print.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidUtf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace veltrane
