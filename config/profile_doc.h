// An INI ("profile") file held in memory, parsed once: lookups and edits
// work on the parsed lines, so reading all keys of a large file costs one
// pass, not one pass per key. Lines the edits do not touch come out byte for
// byte as they went in, each with its own line end, and the file keeps its
// encoding (a UTF-16 file is parsed as UTF-8 and written back in its UTF-16).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile_encoding.h"

namespace veltrane {

// A profile integer the way the Windows profile reader takes it: leading
// blanks, one optional '+' or '-', a lower-case "0x", "0o" or "0b" prefix
// for hexadecimal, octal or binary, then digits up to the first character
// that is not one, accumulated in 32 bits with wrap-around. No digits read
// as 0.
int ParseProfileInt(std::string_view text);

class ProfileDoc {
 public:
  // `addedLineEnd` ends the lines the edits add; empty: the file's own
  // (that of its first line), "\n" for a file without any.
  explicit ProfileDoc(std::string content = {}, std::string_view addedLineEnd = {});
  ProfileDoc(ProfileDoc&&) = default;
  ProfileDoc& operator=(ProfileDoc&&) = default;

  // The value of the first `key` in the first section named `section` (both
  // without regard to case); `fallback` when there is none or it is empty.
  int GetInt(std::string_view section, std::string_view key, int fallback) const;
  // Whether the key exists; `value` gets its trimmed text.
  bool GetString(std::string_view section, std::string_view key, std::string* value) const;

  // Sets the first such key, or adds it at the end of the first such
  // section, or adds the section at the end of the file.
  void SetString(std::string_view section, std::string_view key, std::string_view value);

  // The file's bytes, in the encoding it was read in.
  std::string Text() const;

 private:
  enum class Kind : unsigned char { kOther, kSection, kKey };
  struct Line {
    std::string_view text;  // without its line end
    std::string_view eol;   // "\n", "\r\n" or "" (the last line)
    std::string_view name;  // the section name or the key
    Kind kind = Kind::kOther;
    bool added = false;     // made by an edit, not read from the file
  };

  void Classify(Line& line) const;
  bool FindSection(std::string_view section, std::size_t& begin, std::size_t& end) const;
  bool FindKey(std::size_t begin, std::size_t end, std::string_view key, std::size_t& at) const;
  std::string_view Own(std::string text);

  // The content the lines point into; held by pointer so moving the
  // document keeps the views valid.
  std::unique_ptr<std::string> content_;
  std::unique_ptr<std::deque<std::string>> added_;
  std::vector<Line> lines_;
  std::vector<std::size_t> sections_;  // indices of the section lines, in order
  std::string_view bom_;
  std::string_view eol_ = "\n";  // for lines the edits add
  ProfileEncoding encoding_ = ProfileEncoding::kBytes;
  std::string odd_byte_;
};

}  // namespace veltrane
