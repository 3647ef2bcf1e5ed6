// Whole-file reads and atomic whole-file replacement for config.ini, with
// the causes of failures kept so the user can be told what went wrong. The
// platform halves live in file_access_posix.cpp and file_access_win32.cpp.
#pragma once

#include <string>

namespace veltrane {

enum class FileError {
  kNone,
  kNotFound,      // the file or a directory on its path does not exist
  kNoPermission,  // the system refused access
  kNotRegular,    // a directory, a pipe, a device...
  kReadOnly,      // a read-only file or file system
  kNoSpace,       // the disk (or quota) is full
  kUnreadable,    // a save found the old file but may not read it (and so keeps it)
  kOther,         // anything else; `code` holds the system's error number
};

struct FileStatus {
  FileError error = FileError::kNone;
  int code = 0;  // errno, or GetLastError() on Windows
  bool ok() const { return error == FileError::kNone; }
};

// A step of a replacement to fail on purpose, so tests can show what a
// failed write leaves behind without depending on permissions.
enum class WriteFault { kNone, kWrite, kFlush, kRename };

// Reads the whole file. Never blocks: anything that is not a regular file
// (a FIFO, a device, a directory) is refused with kNotRegular before a byte
// is read.
FileStatus ReadRegularFile(const std::string& path, std::string& out);

// Replaces the file's content in one step: readers see the old file or the
// new one, never a mix, even after a crash. A symlink is written through (its
// final target is replaced, in the target's own directory, and the link
// stays). A read-only file is not written. On failure the old file is left
// as it was and no temporary file remains.
FileStatus ReplaceFileContent(const std::string& path, const std::string& content,
                              WriteFault fault = WriteFault::kNone);

// The current directory followed by the platform's separator and `name`.
std::string PathInCurrentDirectory(const std::string& name);

}  // namespace veltrane
