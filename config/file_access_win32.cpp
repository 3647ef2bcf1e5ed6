#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/file_access.h"

namespace veltrane {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  bool Close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
  return w;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &s[0], n,
                          nullptr, nullptr);
  return s;
}

FileStatus FromError(DWORD e) {
  const int code = static_cast<int>(e);
  switch (e) {
    case ERROR_SUCCESS:
      return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return {FileError::kNotFound, code};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {FileError::kNoPermission, code};
    case ERROR_DIRECTORY:
      return {FileError::kNotRegular, code};
    case ERROR_WRITE_PROTECT:
      return {FileError::kReadOnly, code};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {FileError::kNoSpace, code};
    default:
      return {FileError::kOther, code};
  }
}

FileStatus LastError() { return FromError(::GetLastError()); }

std::wstring DirectoryOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return path.substr(0, slash + 1);
}

bool WriteAll(HANDLE h, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

// The file a symbolic link leads to, so that the link stays and its target
// changes; the path itself for anything else.
std::wstring FinalTarget(const std::wstring& path, DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  Handle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return path;
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                    FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= buf.size()) return path;
  return std::wstring(buf.data(), n);
}

// Replaces `target` with `tmp`. Windows refuses while any other program
// has the target open (a virus scanner, an editor reading it), so a refusal
// is tried again for a short while before it counts.
bool MoveOver(const std::wstring& tmp, const std::wstring& target) {
  constexpr int kAttempts = 50;
  constexpr DWORD kPauseMs = 20;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kAttempts)
      return false;
    ::Sleep(kPauseMs);
    ::SetLastError(error);
  }
}

}  // namespace

FileStatus ReadRegularFile(const std::string& path, std::string& out) {
  out.clear();
  const std::wstring wpath = Wide(path);
  const DWORD attributes = ::GetFileAttributesW(wpath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {FileError::kNotRegular, 0};
  Handle h(::CreateFileW(wpath.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return LastError();
  // Only a file on a disk: a device or pipe reached through the name could
  // block the read.
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return {FileError::kNotRegular, 0};
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h.get(), &size) && size.QuadPart > 0)
    out.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> buf(1 << 16);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      const FileStatus s = LastError();
      out.clear();
      return s;
    }
    if (n == 0) return {};
    out.append(buf.data(), n);
  }
}

FileStatus ReplaceFileContent(const std::string& path, const std::string& content,
                              WriteFault fault) {
  const std::wstring link = Wide(path);
  const std::wstring target = FinalTarget(link, ::GetFileAttributesW(link.c_str()));
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {FileError::kNotRegular, 0};
    if (attributes & FILE_ATTRIBUTE_READONLY) return {FileError::kReadOnly, 0};
  }

  // The temporary file in the target's directory, so the move stays on one
  // volume and replaces the file in one step.
  std::vector<wchar_t> tmpName(MAX_PATH + 1 + 32768);
  if (::GetTempFileNameW(DirectoryOf(target).c_str(), L"cfg", 0, tmpName.data()) == 0)
    return LastError();
  const std::wstring tmp(tmpName.data());

  FileStatus status;
  auto fail = [&status](DWORD e) {
    if (status.ok()) status = FromError(e);
  };
  {
    // Binary: every byte goes to the disk as it is, no line-end translation.
    Handle h(::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
      fail(::GetLastError());
    } else {
      if (fault == WriteFault::kWrite || !WriteAll(h.get(), content))
        fail(fault == WriteFault::kWrite ? ERROR_DISK_FULL : ::GetLastError());
      if (status.ok() && (fault == WriteFault::kFlush || !::FlushFileBuffers(h.get())))
        fail(fault == WriteFault::kFlush ? ERROR_WRITE_FAULT : ::GetLastError());
      if (!h.Close()) fail(::GetLastError());
    }
  }
  if (status.ok() && fault == WriteFault::kRename) fail(ERROR_WRITE_FAULT);
  if (status.ok() && !MoveOver(tmp, target)) fail(::GetLastError());
  if (!status.ok()) ::DeleteFileW(tmp.c_str());
  return status;
}

bool FileOpensForReading(const std::string& path) {
  std::FILE* f = _wfopen(Wide(path).c_str(), L"rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

const char kAddedLineEnd[] = "\r\n";

struct ProfileLock::Held {
  HANDLE mutex;
};

// A named mutex, not LockFileEx: a byte-range lock needs a file that stays,
// and config.ini does not (each save replaces it, and Windows refuses to
// replace a file another handle holds open); a lock file beside it would be
// one more file in the user's directory. The name is a hash of the file's
// full path in capitals (the file system ignores case), since object names
// may hold no backslash and at most MAX_PATH characters.
ProfileLock::ProfileLock(const std::string& path, int waitMs) {
  const std::wstring wpath = Wide(path);
  std::wstring full = FinalTarget(wpath, ::GetFileAttributesW(wpath.c_str()));
  std::vector<wchar_t> buf(32768);
  const DWORD n = ::GetFullPathNameW(full.c_str(), static_cast<DWORD>(buf.size()), buf.data(),
                                     nullptr);
  if (n > 0 && n < buf.size()) full.assign(buf.data(), n);
  if (!full.empty()) ::CharUpperBuffW(&full[0], static_cast<DWORD>(full.size()));
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : full) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  ::wsprintfW(name, L"Local\\Veltrane.config.%08lx%08lx", static_cast<unsigned long>(hash >> 32),
              static_cast<unsigned long>(hash & 0xFFFFFFFFu));
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (!mutex) return;
  const DWORD waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(waitMs));
  // Abandoned: its holder ended mid-save; the file is whole either way
  // (replacements are atomic), so the lock is simply taken over.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return;
  }
  held_ = std::make_unique<Held>(Held{mutex});
}

ProfileLock::~ProfileLock() {
  if (!held_) return;
  ::ReleaseMutex(held_->mutex);
  ::CloseHandle(held_->mutex);
}

bool ProfileLock::held() const { return held_ != nullptr; }

std::string PathInCurrentDirectory(const std::string& name) {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  }
  if (n == 0 || n >= buf.size()) return name;
  std::wstring dir(buf.data(), n);
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  return Utf8(dir) + name;
}

}  // namespace veltrane
