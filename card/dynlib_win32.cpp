#ifdef _WIN32

#include <windows.h>

#include <string>
#include <utility>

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

void DynamicLibrary::Release() {
  if (handle_) FreeLibrary(AsModule(std::exchange(handle_, nullptr)));
}

}  // namespace veltrane

#endif  // _WIN32
