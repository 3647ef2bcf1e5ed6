// Where veltrane-cli's output goes, and whether it got there. Results go to
// standard output, messages and progress to standard error. A result that
// could not be written (a full disk, a closed descriptor) must not end in a
// status that says all went well, so every write to standard output is
// checked and the first failure is kept until the run ends.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "cli/exit_status.h"

namespace veltrane::cli {

class Interruption;

// The first failure writing standard output. Shared by the threads that
// print (several readers finish at once).
class OutputCheck {
 public:
  void Failed(int error);
  std::optional<int> FirstFailure() const;

 private:
  mutable std::mutex mutex_;
  std::optional<int> first_;
};

struct Streams {
  FILE* out = stdout;
  FILE* err = stderr;
  bool progress = false;  // standard error is a terminal
  bool json = false;      // results as one JSON object on `out`
  OutputCheck* check = nullptr;
  const Interruption* interruption = nullptr;  // null: never interrupted

  // Writes the whole text to `out` and flushes it; a failure is recorded in
  // `check`. False when it failed.
  bool Out(const std::string& text) const;
  // The same on `err`, where a failure has nowhere left to be told.
  void Err(const std::string& text) const;
};

// The end of a run: flushes and closes standard output, and when any write
// to it failed says so on standard error. The status to end with: `status`,
// or kExitOutput when the run itself went well but its output was lost.
int FinishOutput(int status, const Streams& streams);

// Chinese words for a failed write's errno, the system's own text after
// them.
std::string WriteFailureCause(int error);

}  // namespace veltrane::cli
