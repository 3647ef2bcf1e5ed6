// A loaded shared library, released when the object goes. One implementation
// per platform (dlopen or LoadLibrary); nothing else in the tool sees either.
#pragma once

#include <string>

namespace veltrane {

class DynamicLibrary {
 public:
  // Address of an exported function, to be cast to its real shape.
  using Symbol = void (*)();

  DynamicLibrary() = default;
  // Loads `file_name`. Without a directory part, Linux uses its usual
  // search (the executable's run path first) and Windows looks beside the
  // executable only. Check Loaded() afterwards.
  explicit DynamicLibrary(const std::string& file_name);
  ~DynamicLibrary();

  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // After a failed load: whether the file was simply not there (rather than
  // there but refused by the loader), and the loader's own account of why.
  bool NotFound() const { return not_found_; }
  const std::string& LoadError() const { return load_error_; }
  // After a failed load: the folder the file was looked for in, where there
  // is just one (Windows: the executable's, for a bare name); empty where
  // the system searches several.
  const std::string& SearchedFolder() const { return searched_folder_; }
  // Null when the name is not exported or nothing is loaded.
  Symbol Find(const char* name) const;
  // Full path of the file the system loaded (after its search, for a bare
  // name); empty when nothing is loaded.
  std::string Path() const;
  // Unloads now; afterwards the object is empty.
  void Release();

 private:
  void* handle_ = nullptr;
  bool not_found_ = false;
  std::string load_error_;
  std::string searched_folder_;
};

}  // namespace veltrane
