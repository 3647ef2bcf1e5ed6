// A small INI ("profile") file layer with the behaviour config.ini relies on:
// integer reads with a default, string writes that create what is missing,
// case-insensitive section and key names, unknown content left alone, and
// every write replacing the file atomically.
#pragma once

#include <string>
#include <vector>

namespace veltrane {

// The value of [section] key read as a decimal integer: an optional leading
// minus sign, then digits up to the first non-digit (no digits read as 0).
// A missing file, section or key gives `fallback`.
int GetProfileInt(const std::string& section, const std::string& key, int fallback,
                  const std::string& path);

// Sets [section] key=value, creating the file, the section and the key as
// needed. The file is rewritten through a temporary file in the same
// directory and a rename, so it is never left half written. Returns false
// (and leaves the old file untouched) when anything fails.
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path);

// Several key writes, applied in the order given, saved as one replacement:
// the file afterwards holds all of them or, when anything fails, none.
class ProfileBatch {
 public:
  explicit ProfileBatch(std::string path) : path_(std::move(path)) {}
  void WriteString(const std::string& section, const std::string& key, const std::string& value) {
    writes_.push_back({section, key, value});
  }
  bool Commit() const;

 private:
  struct Write {
    std::string section, key, value;
  };
  std::string path_;
  std::vector<Write> writes_;
};

}  // namespace veltrane
