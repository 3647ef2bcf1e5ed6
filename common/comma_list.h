// Items of a comma-separated value as given, empty ones included: "1,,3"
// is three items, the middle one empty, and "" is one empty item, so a
// caller refuses an empty item instead of skipping it.
#pragma once

#include <string>
#include <vector>

namespace veltrane {

inline std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> items(1);
  for (const char c : text) {
    if (c == ',')
      items.emplace_back();
    else
      items.back() += c;
  }
  return items;
}

}  // namespace veltrane
