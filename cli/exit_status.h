// The exit statuses of veltrane-cli. Scripts branch on them, so the numbers
// never change. kExitStatusMeanings is what each one means: --help, the
// README and the manual page list the same statuses with these words, and
// a test holds them to it; and the word each is in JSON.
#pragma once

namespace veltrane::cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitRefused = 1,
  kExitUsage = 2,
  kExitNoAnswer = 3,
  kExitPortError = 4,
  kExitCardError = 5,
  kExitCardLibrary = 6,
  kExitChangesNeeded = 7,
  kExitInterrupted = 8,
  kExitOutput = 9,
};

struct ExitStatusMeaning {
  ExitStatus status;
  const char* word;     // the outcome's "status" in JSON
  const char* english;  // as the README's table and the manual page say it
};

inline constexpr ExitStatusMeaning kExitStatusMeanings[] = {
    {kExitOk, "ok", "success: every reader, or the card issuer, did what was asked"},
    {kExitRefused, "refused", "the reader answered and refused the settings (\"设置失败\")"},
    {kExitUsage, "rejected", "usage error, or a value the rules refuse; nothing was sent"},
    {kExitNoAnswer, "no-answer", "the reader did not answer (nothing usable came back)"},
    {kExitPortError, "port-error", "port error: the port did not open, or the line failed"},
    {kExitCardError, "card-error", "the card issuer reported an error code, did not answer within 5 seconds, or its library crashed"},
    {kExitCardLibrary, "card-library", "the card issuer's library could not be loaded"},
    {kExitChangesNeeded, "changes-needed", "apply --check: some reader does not hold what the file says (nothing was written)"},
    {kExitInterrupted, "interrupted",
     "interrupted by Ctrl-C, SIGTERM or SIGHUP (on Windows: Ctrl-C, Ctrl-Break or closing the console window): "
     "the transaction in progress is abandoned, the ports are given back "
     "and what was done is reported; on Linux a second signal ends the tool at once, without a report"},
    {kExitOutput, "output-error",
     "the results could not be written to standard output (a full disk, a closed descriptor, a pipe whose reader "
     "went away); standard error says why"},
};

// The word for an outcome in JSON: "ok", "refused", "rejected" (refused by
// the tool's own rules, nothing sent), "no-answer", "port-error",
// "card-error", "card-library", "changes-needed", "interrupted",
// "output-error".
constexpr const char* StatusWord(ExitStatus status) {
  for (const ExitStatusMeaning& m : kExitStatusMeanings)
    if (m.status == status) return m.word;
  return "error";
}

}  // namespace veltrane::cli
