
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "card/dynlib.h"

namespace veltrane {

namespace {

// A name with a slash is a path: made absolute now, so that the loader keeps
// the file it really opened, whatever the working directory is later when
// Path() is asked. A bare name stays bare and goes through the search.
std::string NameToOpen(const std::string& file_name) {
  if (file_name.find('/') == std::string::npos) return file_name;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(file_name, error);
  return error ? file_name : full.lexically_normal().string();
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& file_name)
    // RTLD_NOW: a library with unresolved symbols fails here, at start-up,
    // rather than in the middle of a card command.
    : handle_(dlopen(NameToOpen(file_name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_) return;
  const char* error = dlerror();
  load_error_ = error ? error : "";
  if (file_name.find('/') != std::string::npos) {
    struct stat st {};
    not_found_ = ::stat(file_name.c_str(), &st) != 0;
  } else {
    // A bare name went through the search: the loader only says "not found"
    // when no candidate existed at all.
    not_found_ = load_error_.find(std::strerror(ENOENT)) != std::string::npos;
  }
}

DynamicLibrary::Symbol DynamicLibrary::Find(const char* name) const {
  if (!handle_) return nullptr;
  // POSIX guarantees that a function's address survives the trip through
  // void*.
  return reinterpret_cast<Symbol>(dlsym(handle_, name));
}

std::string DynamicLibrary::Path() const {
  if (!handle_) return {};
  struct link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  // The loader keeps the name as it opened the file: absolute for a path
  // (see NameToOpen) and for a file found along the library search, which
  // has no relative entries.
  return map->l_name;
}

void DynamicLibrary::Release() {
  if (handle_) dlclose(std::exchange(handle_, nullptr));
}

}  // namespace veltrane
