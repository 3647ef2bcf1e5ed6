// Whole-file reads and atomic whole-file replacement for config.ini, with
// the causes of failures kept so the user can be told what went wrong. The
// platform halves live in file_access_posix.cpp and file_access_win32.cpp.
#pragma once

#include <memory>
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

// Whether the file opens for reading. The name is UTF-8 on every platform
// (Windows opens it through the wide API, so any name works there too).
bool FileOpensForReading(const std::string& path);

// The line end of lines the tool adds to a profile file: "\r\n" on Windows,
// as the system's profile functions write them (older editors there show a
// file with bare LF as one line); empty elsewhere, where added lines take
// the file's own line end ("\n" in a new file). Existing lines keep theirs.
extern const char kAddedLineEnd[];

// Held while a save reads the file, changes its keys and replaces it: two
// copies of the tool saving the same file at once then take turns, and
// neither drops the other's keys. Waits at most `waitMs` for another holder
// and then goes on without the lock (a save is never given up for it);
// also when the lock cannot be had at all (a directory that cannot be
// opened). flock on the file's directory on Linux (the file itself is
// replaced by each save, so it cannot carry the lock); a named mutex for the
// file's full path on Windows.
class ProfileLock {
 public:
  explicit ProfileLock(const std::string& path, int waitMs = 10000);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  bool held() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// The current directory followed by the platform's separator and `name`.
std::string PathInCurrentDirectory(const std::string& name);

}  // namespace veltrane
