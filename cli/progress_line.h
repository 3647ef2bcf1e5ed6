// The progress display on a terminal: one line on standard error, rewritten
// in place ("进度：3/8"), cleared at the end so that only results remain.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace veltrane::cli {

class ProgressLine {
 public:
  // Shows nothing unless `enabled`.
  ProgressLine(FILE* out, bool enabled, std::size_t total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // "进度：3/8", the failures if any, and a note ("请放卡片") if given.
  void Update(std::size_t done, std::size_t failed, const std::string& note = "");
  // Takes the progress line away, e.g. before a result line is written.
  void Clear();

 private:
  FILE* out_;
  bool enabled_;
  std::size_t total_;
  bool shown_ = false;
};

}  // namespace veltrane::cli
