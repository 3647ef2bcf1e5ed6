// The window program's arguments: its own options pass, the toolkit's pass,
// words are ignored, and everything else that looks like an option is
// warned about, one line each, naming it.
#include "app/window_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

TEST(WindowOptions, WarnsAboutEveryIgnoredOptionAndNothingElse) {
  // Every unknown option's warning is unknown, then the option, then ignored, so the cases below
  // only name the option itself.
  const std::string unknown = u8"veltrane：未知选项 ";
  const std::string ignored = u8"，已忽略（用法见 veltrane --help）";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  };
  // "-hv" is not split into -h and -v, and "--displayx" is no toolkit option. "--name x" passes
  // with its value apart, and an invalid byte reaches the warning as U+FFFD. An own option given a
  // value gets its own wording, naming both the option and what was typed.
  const Case cases[] = {
      {"no arguments", {}, {}},
      {"the program's own options", {"--help", "-h", "--version", "--user-config"}, {}},
      {"stray words and a lone dash open the window without a word", {"foo", "COM3", "-", u8"配置"}, {}},
      {"the toolkit's options, with their value joined or apart",
       {"--display=:1", "--name", "x", "--class=Y", "--g-fatal-warnings"}, {}},
      {"unknown long and short options, in order",
       {"--bogus", "stray", "-v", "-hv"},
       {unknown + "--bogus" + ignored, unknown + "-v" + ignored, unknown + "-hv" + ignored}},
      {"an option of the program's given a value",
       {"--user-config=foo", "--help=1"},
       {u8"veltrane：--user-config 不带值，已忽略 --user-config=foo（用法见 veltrane --help）",
        u8"veltrane：--help 不带值，已忽略 --help=1（用法见 veltrane --help）"}},
      {"a near miss of an own option", {"--user-configs", "--versions"},
       {unknown + "--user-configs" + ignored, unknown + "--versions" + ignored}},
      {"a toolkit name as a prefix only is no toolkit option", {"--displayx"},
       {unknown + "--displayx" + ignored}},
      {"after -- nothing is an option", {"--", "--bogus", "-v"}, {}},
      {"bytes that are not UTF-8 are shown replaced", {"--\xFF"}, {unknown + u8"--\uFFFD" + ignored}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared, so the order, the count and each line's wording all matter.
    EXPECT_EQ(IgnoredOptionWarnings(c.args), c.warnings);
  }
}

}  // namespace
}  // namespace veltrane
