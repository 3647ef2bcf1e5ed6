#include "serial/port_list.h"

#include <climits>
#include <cstddef>

namespace veltrane {

namespace {

bool IsAtoiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading of a decimal number, without its undefined behaviour on
// overflow: a value out of range saturates instead.
int ReadDecimal(const std::string& text, std::size_t at) {
  while (at < text.size() && IsAtoiBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

int ParsePortNumber(const std::string& itemText) {
  if (itemText.size() < 3) return 0;
  return ReadDecimal(itemText, 3);
}

int FindRememberedPort(const std::vector<std::string>& itemTexts, int stored) {
  if (stored == 0) return -1;
  for (std::size_t i = 0; i < itemTexts.size(); ++i) {
    if (ParsePortNumber(itemTexts[i]) == stored) return static_cast<int>(i);
  }
  return -1;
}

std::string AliasDirOf(const PortMapSources& sources) {
  return sources.aliasDir.empty() ? DefaultAliasDir() : sources.aliasDir;
}

}  // namespace veltrane
