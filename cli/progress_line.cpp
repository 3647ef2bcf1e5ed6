/*
 * Writes one status line that is rewritten in place: each update returns the cursor to the line
 * start and erases the line before writing. shown_ records whether anything is on screen, so
 * Clear, which the destructor also runs, erases only when needed.
 */
#include "cli/progress_line.h"

namespace veltrane::cli {

ProgressLine::ProgressLine(FILE* out, bool enabled, std::size_t total)
    : out_(out), enabled_(enabled), total_(total) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Update(std::size_t done, std::size_t failed, const std::string& note) {
  if (!enabled_) return;
  std::string text = u8"\r\x1b[K进度：" + std::to_string(done) + "/" + std::to_string(total_);
  if (failed != 0) text += u8"（失败 " + std::to_string(failed) + u8"）";
  if (!note.empty()) text += "  " + note;
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace veltrane::cli
