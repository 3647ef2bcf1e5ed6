/*
 * Builds warnings for ignored arguments. Each argument before "--" that starts with "-" and has at
 * least two characters is split at its first "=". The part before it is checked first against the
 * toolkit's names, then against the program's own. An unknown name earns a warning, and so does
 * one of the program's own options given a value.
 */
#include "app/window_options.h"

#include <algorithm>
#include <string_view>

#include "common/utf8_text.h"

namespace veltrane {

namespace {

// The program's own options; none of them takes a value.
const char* const kOwnOptions[] = {"--help", "-h", "--version", "--user-config"};

const char kPrefix[] = u8"veltrane：";
const char kPointer[] = u8"（用法见 veltrane --help）";

bool IsOwnOption(std::string_view name) {
  return std::any_of(std::begin(kOwnOptions), std::end(kOwnOptions),
                     [&](const char* own) { return name == own; });
}

bool IsToolkitOption(std::string_view name) {
  const auto& names = ToolkitOptionNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> IgnoredOptionWarnings(const std::vector<std::string>& args) {
  std::vector<std::string> warnings;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string_view word(arg);
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    if (IsToolkitOption(name)) continue;
    const bool own = IsOwnOption(name);
    // Example: --help passes silently, --help=x is warned as an option that takes no value, and
    // --colour=red is unknown and shown whole.
    if (own && equals == std::string_view::npos) continue;
    // The arguments may be any bytes; the warning stays readable text.
    const std::string shown = ValidUtf8(arg);
    if (own) {
      warnings.push_back(kPrefix + std::string(name) + u8" 不带值，已忽略 " + shown + kPointer);
    } else {
      warnings.push_back(kPrefix + std::string(u8"未知选项 ") + shown + u8"，已忽略" + kPointer);
    }
  }
  return warnings;
}

}  // namespace veltrane
