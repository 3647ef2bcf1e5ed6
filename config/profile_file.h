// The profile (INI) file layer config.ini relies on: integer reads with a
// default, string writes that create what is missing, case-insensitive
// section and key names, unknown content left alone, and every save
// replacing the file atomically. A file is read and parsed once per load or
// save, whatever the number of keys.
#pragma once

#include <string>
#include <vector>

#include "config/file_access.h"
#include "config/profile_doc.h"

namespace veltrane {

// The file parsed, or an empty document with the reason it could not be
// read (missing, not a regular file, no permission...).
FileStatus LoadProfile(const std::string& path, ProfileDoc& doc);

// The value of [section] key (see ParseProfileInt). A missing or unreadable
// file, a missing section or key, or an empty value gives `fallback`.
int GetProfileInt(const std::string& section, const std::string& key, int fallback,
                  const std::string& path);

// Sets [section] key=value, creating the file, the section and the key as
// needed; the status says why it failed (and the old file is untouched).
FileStatus WriteProfileString(const std::string& section, const std::string& key,
                              const std::string& value, const std::string& path);

// Several key writes, applied in the order given, saved as one replacement:
// the file afterwards holds all of them or, when anything fails, none. An
// existing file that cannot be read is not replaced (its content would be
// lost).
class ProfileBatch {
 public:
  explicit ProfileBatch(std::string path) : path_(std::move(path)) {}
  void WriteString(const std::string& section, const std::string& key, const std::string& value) {
    writes_.push_back({section, key, value});
  }
  FileStatus Commit(WriteFault fault = WriteFault::kNone) const;

 private:
  struct Write {
    std::string section, key, value;
  };
  std::string path_;
  std::vector<Write> writes_;
};

}  // namespace veltrane
