
#include <windows.h>

#include <string>
#include <vector>

#include "common/user_config_dir.h"

namespace veltrane {

const char kUserConfigDirText[] = u8"%APPDATA%\\Veltrane";

std::string UserConfigDir() {
  // %APPDATA% is the roaming profile's application data; read wide so that
  // a user name outside the code page survives, and hand on UTF-8.
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (length == 0) return {};
  std::vector<wchar_t> wide(length);
  const DWORD got = GetEnvironmentVariableW(L"APPDATA", wide.data(), length);
  if (got == 0 || got >= length) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(got), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string dir(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(got), dir.data(), size, nullptr, nullptr);
  // The folder the setup program's Start-menu entry works in.
  return dir + "\\Veltrane";
}

}  // namespace veltrane
