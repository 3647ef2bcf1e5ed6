#ifdef _WIN32

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "card/dynlib.h"

namespace veltrane {

namespace {
HMODULE AsModule(void* h) { return static_cast<HMODULE>(h); }
}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& file_name)
    : handle_(LoadLibraryA(file_name.c_str())) {
  if (handle_) return;
  const DWORD error = GetLastError();
  not_found_ = error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
               error == ERROR_PATH_NOT_FOUND;
  load_error_ = "LoadLibrary error " + std::to_string(error);
}

DynamicLibrary::~DynamicLibrary() { Release(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      not_found_(other.not_found_),
      load_error_(std::move(other.load_error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
    not_found_ = other.not_found_;
    load_error_ = std::move(other.load_error_);
  }
  return *this;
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
