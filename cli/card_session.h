// The card issuer as the command-line tool reaches it. The vendor's library
// is closed code: a call may never return, or may crash. The window makes
// its calls synchronously and shares their fate; the tool must still report,
// so on Linux the library is loaded and called in a worker process of its
// own (the tool's own executable started with kCardWorkerOption), and every
// call has a time limit. A call that overruns it ends the worker (the only
// safe way to abandon code that does not return) and the run reports that
// the issuer does not answer; a worker that dies is reported as a crash of
// the library. On Windows the library is called in-process (see the
// platform file).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/card_binding_failure.h"
#include "card/card_issuer_calls.h"

namespace veltrane::cli {

constexpr char kCardWorkerOption[] = "--card-worker";
// How long one library call may take: a card command of the issuer takes a
// fraction of a second, a search for a card well under two.
constexpr std::chrono::seconds kCardCallLimit{5};

class CardIssuerSession : public CardIssuerCalls {
 public:
  // Why the library could not be bound; empty when it is. Where the worker
  // itself could not start, or hung or crashed while it loaded the library,
  // the failure is kLibraryNotLoadable and its cause is the session's own
  // account of that.
  virtual const std::optional<CardBindingFailure>& BindingFailure() const = 0;
  // Set once a call got no answer within the limit or the library crashed:
  // the message for the user. Every later call fails at once (code 1).
  virtual std::optional<std::string> Failure() const = 0;
};

// Binds `file` (a path, or the bare name for the platform's search);
// `shownName` names it in messages.
std::unique_ptr<CardIssuerSession> OpenCardIssuer(const std::string& file, const std::string& shownName);

// The worker's side: `veltrane-cli --card-worker FILE SHOWN-NAME`, talking
// to the tool over descriptors 3 (requests) and 4 (answers). Returns the
// exit status.
int RunCardWorker(const std::vector<std::string>& args);

}  // namespace veltrane::cli
