/*
 * Reads port numbers back from port list item texts, finds a remembered port among the items, and
 * fills in the default alias directory.
 */
#include "serial/port_list.h"

#include <cstddef>

#include "common/decimal.h"

namespace veltrane {

const char kNoPortsText[] = u8"没有找到串口";

int ParsePortNumber(const std::string& itemText) {
  if (itemText.size() < 3) return 0;
  return AtoiSaturating(itemText, 3);
}

int FindRememberedPort(const std::vector<std::string>& itemTexts, int stored) {
  // 0 means nothing is remembered; without this it would match any item whose text parses to 0.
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
