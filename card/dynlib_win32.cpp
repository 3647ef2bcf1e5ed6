// Loading on Windows. A bare file name is looked for beside the executable
// only: never in the current directory or along PATH, where another DLL of
// the same name could stand in for the vendor's.
#ifdef _WIN32

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "card/dynlib.h"
#include "common/wide_text_win32.h"

namespace veltrane {

namespace {

HMODULE AsModule(void* h) { return static_cast<HMODULE>(h); }

std::wstring ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void* Load(const std::string& file_name, DWORD& error) {
  std::wstring path = WideFromUtf8(file_name);
  if (file_name.find_first_of("\\/:") == std::string::npos) path = ExecutableDirectory() + path;
  // No "cannot load" dialog from the system: the caller says it itself.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The DLL's own dependencies are looked for in its directory first.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  error = module ? 0 : GetLastError();
  SetErrorMode(old_mode);
  return module;
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& file_name) {
  DWORD error = 0;
  handle_ = Load(file_name, error);
  if (handle_) return;
  not_found_ = error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
               error == ERROR_PATH_NOT_FOUND;
  load_error_ = "LoadLibrary error " + std::to_string(error);
}

DynamicLibrary::Symbol DynamicLibrary::Find(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<Symbol>(GetProcAddress(AsModule(handle_), name));
}

std::string DynamicLibrary::Path() const {
  if (!handle_) return {};
  std::vector<wchar_t> wide(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(AsModule(handle_), wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0) return {};
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(wide.size() * 2);  // truncated: try with more room
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                        nullptr);
  return utf8;
}

void DynamicLibrary::Release() {
  if (handle_) FreeLibrary(AsModule(std::exchange(handle_, nullptr)));
}

}  // namespace veltrane

#endif  // _WIN32
