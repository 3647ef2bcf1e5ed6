// The port map on Windows: the system's own serial port map in the registry,
// HKLM\Hardware\DeviceMap\SerialComm, whose value data are the port names.
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serial/port_list.h"

namespace veltrane {

namespace {

constexpr DWORD kBufferSize = 256;
// Enumeration ends at ERROR_NO_MORE_ITEMS; this only guards against a key
// that keeps failing some other way.
constexpr DWORD kMaxValues = 4096;

struct KeyCloser {
  HKEY key = nullptr;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

}  // namespace

std::string DefaultAliasDir() { return {}; }

std::vector<PortItem> ListSerialPorts(const PortMapSources&) {
  std::vector<PortItem> items;
  KeyCloser map;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Hardware\\DeviceMap\\SerialComm", 0, KEY_READ,
                    &map.key) != ERROR_SUCCESS) {
    return items;
  }
  for (DWORD index = 0; index < kMaxValues; ++index) {
    char name[kBufferSize];
    BYTE data[kBufferSize + 1];
    DWORD nameSize = kBufferSize;
    DWORD dataSize = kBufferSize;
    const LONG result =
        RegEnumValueA(map.key, index, name, &nameSize, nullptr, nullptr, data, &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // A value that does not fit the buffers (or fails otherwise) leaves them
    // undefined: it is skipped rather than listed as garbage.
    if (result != ERROR_SUCCESS) continue;
    // Registry strings need not be terminated.
    data[std::min<DWORD>(dataSize, kBufferSize)] = 0;
    PortItem item;
    item.name = reinterpret_cast<const char*>(data);
    item.number = ParsePortNumber(item.ItemText());
    item.device = "\\\\.\\" + item.name;
    item.description = std::string(name, std::min<DWORD>(nameSize, kBufferSize));
    items.push_back(std::move(item));
  }
  std::sort(items.begin(), items.end(), [](const PortItem& a, const PortItem& b) {
    return a.ItemText() < b.ItemText();
  });
  return items;
}

// Every number names its device directly, listed or not, as it does for
// every Windows program; the \\.\ form also reaches COM10 and above.
bool IsActiveConsole(const std::string&, const PortMapSources&) { return false; }

std::string DevicePathForPort(int portNumber, const PortMapSources&) {
  if (portNumber <= 0) return {};
  return "\\\\.\\COM" + std::to_string(portNumber);
}

int FirstFreePortNumber(const PortMapSources& sources) {
  std::vector<bool> used(kMaxPortNumber + 1, false);
  for (const PortItem& item : ListSerialPorts(sources)) {
    if (item.number > 0 && item.number <= kMaxPortNumber) used[item.number] = true;
  }
  for (int n = 1; n <= kMaxPortNumber; ++n) {
    if (!used[n]) return n;
  }
  return 0;
}

}  // namespace veltrane

#endif  // _WIN32
