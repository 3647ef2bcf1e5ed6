/*
 * Gives each test a fresh, uniquely named directory under the system temp path and makes it the
 * current directory while the object lives. On destruction it restores the previous directory and
 * deletes the whole tree. File, Write and Read resolve bare names against that directory, so tests
 * can plant and inspect files there.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace veltrane {

// A fresh directory for one test, removed afterwards; also the current
// directory while it lives, since config.ini is found there.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    // create_directory returns false if the path already exists, so the loop retries with another
    // random suffix until it has made a new directory that no other test shares.
    for (;;) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("veltrane-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate.string();
        break;
      }
    }
    // The previous directory is saved before the change so that the destructor can return to it.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    // The current directory moves out of the tree before the tree is removed.
    std::filesystem::current_path(old_);
    std::error_code ec;
    // Owner permissions are restored first, so removal still succeeds if a test stripped them. The
    // error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }
  const std::string& path() const { return path_; }

  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(File(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  std::filesystem::path old_;
};

}  // namespace veltrane
