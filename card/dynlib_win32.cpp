#ifdef _WIN32

#include <windows.h>

#include <utility>

#include "card/dynlib.h"

namespace veltrane {

namespace {
HMODULE AsModule(void* h) { return static_cast<HMODULE>(h); }
}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& file_name)
    : handle_(LoadLibraryA(file_name.c_str())) {}

DynamicLibrary::~DynamicLibrary() { Release(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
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
