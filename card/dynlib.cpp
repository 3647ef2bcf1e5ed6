// What a loaded library does alike on every platform: ownership moves, and
// the handle is released once. Loading and lookup are in the platform files.
#include <utility>

#include "card/dynlib.h"

namespace veltrane {

DynamicLibrary::~DynamicLibrary() { Release(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      not_found_(other.not_found_),
      load_error_(std::move(other.load_error_)),
      searched_folder_(std::move(other.searched_folder_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
    not_found_ = other.not_found_;
    load_error_ = std::move(other.load_error_);
    searched_folder_ = std::move(other.searched_folder_);
  }
  return *this;
}

}  // namespace veltrane
