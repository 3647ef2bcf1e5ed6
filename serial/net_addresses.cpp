/*
 * Caps a look-up's address list, then alternates it between the first address's family and all
 * others, keeping each group's own order.
 */
#include "serial/net_addresses.h"

#include <utility>

namespace veltrane {

std::vector<NetAddress> Interleaved(std::vector<NetAddress> addresses) {
  if (addresses.size() > kMaxAddresses) addresses.resize(kMaxAddresses);
  if (addresses.empty()) return addresses;
  const int first = addresses.front().family;
  std::vector<NetAddress> same, other;
  for (NetAddress& a : addresses) (a.family == first ? same : other).push_back(std::move(a));
  std::vector<NetAddress> out;
  // Example: A1 A2 B1 A3 gives A1 B1 A2 A3; once one group runs out, the rest of the other
  // follows.
  for (std::size_t i = 0; i < same.size() || i < other.size(); ++i) {
    if (i < same.size()) out.push_back(std::move(same[i]));
    if (i < other.size()) out.push_back(std::move(other[i]));
  }
  return out;
}

}  // namespace veltrane
