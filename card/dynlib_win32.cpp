// Loading on Windows. A bare file name is looked for beside the executable
// only: never in the current directory or along PATH, where another DLL of
// the same name could stand in for the vendor's.

#include <windows.h>

#include <iterator>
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

std::wstring FullPath(const std::string& file_name) {
  std::wstring path = WideFromUtf8(file_name);
  if (file_name.find_first_of("\\/:") == std::string::npos) path = ExecutableDirectory() + path;
  return path;
}

// The folder as the installer finds it in Explorer: a relative path such as
// ".\\PublishAPI.dll" names the working directory, which a message must spell
// out, not leave as ".\\".
std::wstring FolderOf(const std::wstring& path) {
  std::wstring full = path;
  if (const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr); need > 0) {
    std::vector<wchar_t> buffer(need);
    const DWORD n = GetFullPathNameW(path.c_str(), need, buffer.data(), nullptr);
    if (n > 0 && n < need) full.assign(buffer.data(), n);
  }
  const auto slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
}

// The system's own text for an error, in the system's language, without its
// closing line end.
std::string SystemText(DWORD error) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                           0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
  return NarrowFromWide(std::wstring(buffer, n));
}

// Why a file that is there did not load, in the words an installer
// understands; the number stays for whoever looks it up.
std::string CauseText(DWORD error) {
  const std::string number = u8"（错误 " + std::to_string(error) + u8"）";
  switch (error) {
    case ERROR_BAD_EXE_FORMAT:
      return u8"不是有效的 32 位 Windows 动态链接库" + number;
    case ERROR_MOD_NOT_FOUND:
      return u8"它依赖的其他 DLL 缺失" + number;
    case ERROR_ACCESS_DENIED:
      return u8"没有访问权限" + number;
    default: {
      const std::string text = SystemText(error);
      return text.empty() ? u8"错误 " + std::to_string(error) : text + number;
    }
  }
}

void* Load(const std::wstring& path, DWORD& error) {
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
  const std::wstring path = FullPath(file_name);
  handle_ = Load(path, error);
  if (handle_) return;
  // 126 also stands for a missing dependency of a file that is there.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  not_found_ = attributes == INVALID_FILE_ATTRIBUTES &&
               (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
                error == ERROR_PATH_NOT_FOUND);
  load_error_ = CauseText(error);
  searched_folder_ = NarrowFromWide(FolderOf(path));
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
