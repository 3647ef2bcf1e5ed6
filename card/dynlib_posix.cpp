#ifndef _WIN32

#include <dlfcn.h>

#include <utility>

#include "card/dynlib.h"

namespace veltrane {

DynamicLibrary::DynamicLibrary(const std::string& file_name)
    // RTLD_NOW: a library with unresolved symbols fails here, at start-up,
    // rather than in the middle of a card command.
    : handle_(dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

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
  // POSIX guarantees that a function's address survives the trip through
  // void*.
  return reinterpret_cast<Symbol>(dlsym(handle_, name));
}

void DynamicLibrary::Release() {
  if (handle_) dlclose(std::exchange(handle_, nullptr));
}

}  // namespace veltrane

#endif  // !_WIN32
