// The exit statuses of veltrane-cli. Scripts branch on them, so the numbers
// never change; --help and the manual page list them.
#pragma once

namespace veltrane::cli {

enum ExitStatus : int {
  kExitOk = 0,             // every reader / the card issuer did what was asked
  kExitRefused = 1,        // the reader answered and refused ("设置失败")
  kExitUsage = 2,          // wrong command line or refused value; nothing was sent
  kExitNoAnswer = 3,       // the reader did not answer (or nothing usable came)
  kExitPortError = 4,      // the port could not be opened or failed
  kExitCardError = 5,      // the card issuer reported an error code
  kExitCardLibrary = 6,    // the card issuer's library could not be bound
  kExitChangesNeeded = 7,  // apply --check: some reader does not hold what the file says
  kExitInterrupted = 8,    // ended by a signal (Ctrl-C, SIGTERM, SIGHUP); what was done is reported
  kExitOutput = 9,         // the results could not be written to standard output
};

}  // namespace veltrane::cli
