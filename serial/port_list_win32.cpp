// The port map on Windows: the system's own serial port map in the registry,
// HKLM\Hardware\DeviceMap\SerialComm, whose value data are the port names;
// the adapters' friendly names ("USB-SERIAL CH340 (COM3)") come from the
// device manager's Ports class (SetupAPI).

#include <windows.h>

#include <initguid.h>  // GUID_DEVCLASS_PORTS defined here, not taken from a library

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/wide_text_win32.h"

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

struct DeviceListCloser {
  HDEVINFO set = INVALID_HANDLE_VALUE;
  ~DeviceListCloser() {
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
};

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// Port name (upper case, "COM3") to the friendly name of the device behind
// it, for every present device of the Ports class that has both.
std::map<std::wstring, std::string> FriendlyNames() {
  std::map<std::wstring, std::string> names;
  DeviceListCloser list;
  list.set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (list.set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; index < kMaxValues && SetupDiEnumDeviceInfo(list.set, index, &device);
       ++index) {
    wchar_t friendly[kBufferSize] = L"";
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(list.set, &device, SPDRP_FRIENDLYNAME, &type,
                                           reinterpret_cast<BYTE*>(friendly),
                                           sizeof friendly - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
      continue;
    KeyCloser key;
    key.key = SetupDiOpenDevRegKey(list.set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key.key == INVALID_HANDLE_VALUE) {
      key.key = nullptr;
      continue;
    }
    wchar_t port[kBufferSize] = L"";
    DWORD size = sizeof port - sizeof(wchar_t);
    if (RegQueryValueExW(key.key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      continue;
    friendly[kBufferSize - 1] = 0;
    port[std::min<DWORD>(size / sizeof(wchar_t), kBufferSize - 1)] = 0;
    names[Upper(port)] = NarrowFromWide(friendly);
  }
  return names;
}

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
  // The adapter's own name where the device manager has one, rather than
  // the kernel's device name ("\\Device\\Serial2").
  const std::map<std::wstring, std::string> friendly = FriendlyNames();
  for (PortItem& item : items) {
    const auto found = friendly.find(Upper(WideFromUtf8(item.name)));
    if (found != friendly.end() && !found->second.empty()) item.description = found->second;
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

std::function<std::string(int)> PortDevicesOnce(const PortMapSources& sources) {
  // A number names its device by itself here: there is nothing to look at.
  return [sources](int portNumber) { return DevicePathForPort(portNumber, sources); };
}

int FirstFreePortNumber(const PortMapSources& sources, int above) {
  std::vector<bool> used(kMaxPortNumber + 1, false);
  for (const PortItem& item : ListSerialPorts(sources)) {
    if (item.number > 0 && item.number <= kMaxPortNumber) used[item.number] = true;
  }
  for (int n = std::max(above, 0) + 1; n <= kMaxPortNumber; ++n) {
    if (!used[n]) return n;
  }
  return 0;
}

}  // namespace veltrane
