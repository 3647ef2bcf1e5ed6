/*
 * Implements the POSIX side of config file access: a read that refuses anything but a regular file
 * without blocking, a replacement that writes a temporary file beside the symlink chain's final
 * target and renames it over, and a lock taken with flock on that target's directory. The
 * replacement and the lock both resolve the path through FinalTarget, so they act on the same
 * directory. Every system failure passes through FromErrno, which keeps the raw errno next to its
 * category.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <thread>
#include <filesystem>
#include <vector>

#include "common/unique_fd.h"
#include "config/file_access.h"

namespace veltrane {

namespace {

// Unlisted codes such as EIO become kOther and keep the number; ETXTBSY, a running executable, is
// reported as read-only.
FileStatus FromErrno(int e) {
  switch (e) {
    case 0:
      return {};
    case ENOENT:
    case ENOTDIR:
      return {FileError::kNotFound, e};
    case EACCES:
    case EPERM:
      return {FileError::kNoPermission, e};
    case EISDIR:
    case ENXIO:
    case ENODEV:
      return {FileError::kNotRegular, e};
    case EROFS:
    case ETXTBSY:
      return {FileError::kReadOnly, e};
    case ENOSPC:
    case EDQUOT:
      return {FileError::kNoSpace, e};
    default:
      return {FileError::kOther, e};
  }
}

// Must run right after the failing call, before anything else can change errno.
FileStatus LastError() { return FromErrno(errno); }

// "config.ini" gives ".", "/config.ini" gives "/", and "a/b/config.ini" gives "a/b".
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a chain of symlinks ends at (the path itself when it is none).
FileStatus FinalTarget(const std::string& path, std::string& target) {
  target = path;
  // A chain longer than 40 links, or a cycle, ends in ELOOP and is reported as kOther.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return {};  // a new file (or a dangling link's target)
      return LastError();
    }
    if (!S_ISLNK(st.st_mode)) return {};
    // lstat's size is the link text's length; 255 is used when it reports 0, and readlink's result
    // length is used, not a terminator.
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
    if (n < 0) return LastError();
    std::string next(buf.data(), static_cast<std::size_t>(n));
    if (next.empty()) return {FileError::kNotFound, ENOENT};
    // A relative link resolves against the link's own directory: "/etc/app/config.ini" pointing to
    // "../real.ini" gives "/etc/app/../real.ini".
    target = next.front() == '/' ? next : DirectoryOf(target) + "/" + next;
  }
  return {FileError::kOther, ELOOP};
}

// Loops over partial writes and retries EINTR; on false, errno still holds the cause for the
// caller.
bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileStatus ReadRegularFile(const std::string& path, std::string& out) {
  out.clear();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return LastError();
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return LastError();
  // Checked on the open descriptor, so the object examined is the one that will be read.
  if (!S_ISREG(st.st_mode)) return {FileError::kNotRegular, 0};
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buf.data(), buf.size());
    // End of file; out now holds every byte read.
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      const FileStatus s = LastError();
      out.clear();
      return s;
    }
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

FileStatus ReplaceFileContent(const std::string& path, const std::string& content,
                              WriteFault fault) {
  std::string target;
  // From here on, every check and the rename act on the final target, not the link.
  if (FileStatus s = FinalTarget(path, target); !s.ok()) return s;

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (!S_ISREG(old.st_mode)) return {FileError::kNotRegular, 0};
    // Read-only means read-only, also for root, who could write it anyway.
    if ((old.st_mode & 0222) == 0) return {FileError::kReadOnly, 0};
  }

  // mkostemp fills in the X's in place; creating the file in the target's directory keeps the
  // rename on one file system.
  std::string tmpl = target + ".XXXXXX";
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.Get() < 0) return LastError();
  const std::string tmp = tmpl;

  FileStatus status;
  // Only the first failure is recorded, so a later close error cannot hide the write error that
  // caused it.
  auto fail = [&status](int e) {
    if (status.ok()) status = FromErrno(e);
  };
  if (exists) {
    // Copies all permission bits, setuid and sticky included; a new file gets 0644 instead of
    // mkostemp's 0600.
    if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) fail(errno);
    // Keep the owner when root saves someone else's file; failing is harmless.
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
    }
  } else if (::fchmod(fd.Get(), 0644) != 0) {
    fail(errno);
  }
  // A simulated write failure reports ENOSPC, so tests see kNoSpace.
  if (status.ok() && (fault == WriteFault::kWrite || !WriteAll(fd.Get(), content)))
    fail(fault == WriteFault::kWrite ? ENOSPC : errno);
  if (status.ok() && (fault == WriteFault::kFlush || ::fsync(fd.Get()) != 0))
    fail(fault == WriteFault::kFlush ? EIO : errno);
  // Closed here, not by the destructor: a deferred write error shows only here.
  if (::close(fd.Release()) != 0) fail(errno);
  // rename swaps the target in one step; the symlink itself is never touched.
  if (status.ok() && (fault == WriteFault::kRename || ::rename(tmp.c_str(), target.c_str()) != 0))
    fail(fault == WriteFault::kRename ? EIO : errno);
  // On any failure the temporary file is removed and the target was never renamed over.
  if (!status.ok()) {
    ::unlink(tmp.c_str());
    return status;
  }
  // The rename itself reaches the disk with the directory.
  UniqueFd dir(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // An error here is ignored: the rename has already happened, so the save counts as done.
  if (dir.Get() >= 0) ::fsync(dir.Get());
  return {};
}

bool FileOpensForReading(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Empty, so lines added on this platform take the file's own line end.
const char kAddedLineEnd[] = "";

struct ProfileLock::Held {
  UniqueFd dir;
};

// If resolution fails, the directory of the path as given is locked instead.
ProfileLock::ProfileLock(const std::string& path, int waitMs) {
  std::string target;
  if (!FinalTarget(path, target).ok()) target = path;
  UniqueFd dir(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // No directory, no lock: held_ stays empty and held() reports false.
  if (dir.Get() < 0) return;
  // Polled rather than blocking, so a holder that hangs costs a bounded wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (::flock(dir.Get(), LOCK_EX | LOCK_NB) == 0) {
      // The descriptor moves into Held, so the lock lasts exactly as long as the object.
      held_ = std::make_unique<Held>(Held{std::move(dir)});
      return;
    }
    // Errors other than contention end the attempt at once; a waitMs of 0 or less allows a single
    // try.
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Closing the descriptor releases the lock.
ProfileLock::~ProfileLock() = default;

bool ProfileLock::held() const { return held_ != nullptr; }

std::string PathInCurrentDirectory(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  // Without a current directory the name is returned alone, so it stays relative.
  if (ec) return name;
  return (dir / name).string();
}

}  // namespace veltrane
