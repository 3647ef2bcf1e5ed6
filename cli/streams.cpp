/*
 * Writes results to standard output and checks each write, keeping the first errno in an
 * OutputCheck that printing threads share under a mutex. At the end, FinishOutput flushes and
 * closes the stream and turns a run whose result was lost into exit status kExitOutput.
 */
#include "cli/streams.h"

#include <cerrno>
#include <cstring>

namespace veltrane::cli {

void OutputCheck::Failed(int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Later failures are dropped, so the cause reported at the end is the earliest one.
  if (!first_) first_ = error;
}

std::optional<int> OutputCheck::FirstFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_;
}

bool Streams::Out(const std::string& text) const {
  // errno is cleared first so a stale value is not taken as this write's cause; EIO is recorded
  // when the library sets none.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
  if (!written && check) check->Failed(errno != 0 ? errno : EIO);
  return written;
}

void Streams::Err(const std::string& text) const {
  std::fwrite(text.data(), 1, text.size(), err);
  std::fflush(err);
}

std::string WriteFailureCause(int error) {
  std::string cause;
  switch (error) {
    case ENOSPC: cause = u8"磁盘空间不足"; break;
    case EBADF: cause = u8"标准输出已关闭"; break;
    case EPIPE: cause = u8"接收输出的程序已退出"; break;
    case EIO: cause = u8"输入输出错误"; break;
    case EACCES:
    case EPERM: cause = u8"没有写入权限"; break;
#ifdef EDQUOT
    case EDQUOT: cause = u8"超出磁盘配额"; break;
#endif
    case EFBIG: cause = u8"文件过大"; break;
    default: cause = u8"系统错误（错误号 " + std::to_string(error) + u8"）"; break;
  }
  // The Chinese words come first, then the system's strerror text in full-width parentheses; an
  // unlisted errno shows its number in the words.
  return cause + u8"（" + std::strerror(error) + u8"）";
}

int FinishOutput(int status, const Streams& io) {
  errno = 0;
  if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
    if (io.check) io.check->Failed(errno != 0 ? errno : EIO);
  }
  errno = 0;
  // Closing is the last chance to see a write that the system accepted
  // only in part (a file system that reports errors at close).
  if (std::fclose(io.out) != 0 && io.check) io.check->Failed(errno != 0 ? errno : EIO);
  const std::optional<int> failure = io.check ? io.check->FirstFailure() : std::nullopt;
  if (!failure) return status;
  io.Err(u8"veltrane-cli：无法写入标准输出：" + WriteFailureCause(*failure) + "\n");
  // A run that already failed keeps its own status; only a successful one becomes kExitOutput.
  return status == kExitOk ? kExitOutput : status;
}

}  // namespace veltrane::cli
