// The one sequence of steps every reader command runs — read, write,
// write --verify and apply — and how it ended, as values:
//
//   open → read → compare → write → read back → compare
//
// `read` stops after the read; `write` writes even when nothing differs
// (and, from --from, skips the first read); `apply` writes only what
// differs, and with --check stops at the comparison. Every step is looked
// at before it starts: a stop request ends the reader there, and one that
// comes during a transaction abandons it at once (ReaderChannel::Abandon).
// The report says how far the settings got (sent, acknowledged, verified),
// so an interrupted write is never told as either done or not done.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/json_writer.h"
#include "device/device_settings.h"
#include "device/device_transaction.h"

namespace veltrane::cli {

class Interruption;

struct ReaderPlan {
  enum class Writes {
    kNever,          // read
    kAlways,         // write: the record goes out even when the reader holds it
    kWhenDifferent,  // apply
  };
  Writes writes = Writes::kNever;
  // kWhenDifferent: compare only, send nothing (apply --check).
  bool check = false;
  // After the acknowledgement, read the reader back and compare.
  bool readBack = false;
  // The edits laid over the reader's record (or over `base`).
  FieldEdits edits;
  // kAlways: the record to edit instead of reading the reader first.
  std::optional<DeviceSettings> base;
};

// The reader as the steps see it: ReaderLink on a real port, a played one
// in the tests.
class ReaderChannel {
 public:
  virtual ~ReaderChannel() = default;
  // False with the cause, in Chinese, in *error.
  virtual bool Open(std::string* error) = 0;
  // One request and its answer.
  virtual TransactionResult Read() = 0;
  virtual TransactionResult Write(const DeviceSettings& record) = 0;
  // The first failure the line reported, in Chinese, if any.
  virtual std::optional<std::string> LineFailure() const = 0;
  // From any thread: the transaction in progress, and every later one, ends
  // at once without an answer.
  virtual void Abandon() = 0;
};

enum class ReaderStep { kOpen, kRead, kCompare, kWrite, kReadBack, kDone };

enum class ReaderEnd {
  kRead,         // read: the record is in `before`
  kUnchanged,    // apply: the reader already holds it
  kWouldChange,  // apply --check: a write is needed
  kWritten,      // write: acknowledged
  kVerified,     // write --verify: acknowledged and read back as written
  kChanged,      // apply: written, acknowledged and read back as written
  kNotSettings,  // an acknowledgement where the settings were asked for
  kRefused,      // the reader refused the write
  kMismatch,     // the read-back differs from what was written
  kRejected,     // the edits made a record the window would not send
  kNoAnswer,
  kLineFailed,   // the port would not open, or the line failed
  kInterrupted,
};

struct ReaderReport {
  ReaderEnd end = ReaderEnd::kNoAnswer;
  ReaderStep step = ReaderStep::kOpen;  // where it ended
  // How far the settings got: the frame went out, the reader acknowledged
  // it, the read-back showed it held.
  bool sent = false;
  bool acknowledged = false;
  bool verified = false;
  std::optional<DeviceSettings> before;  // what the first read found
  std::optional<DeviceSettings> wanted;  // what was (or would be) written
  std::optional<DeviceSettings> after;   // what the read-back found
  std::string detail;                    // the line's failure, or why the edits were refused
};

// The steps as a machine that does no I/O of its own: it says what to do
// next (open, a read, a write with its record, or done) and is told how it
// went. RunReaderSteps drives it over a ReaderChannel, one reader per
// caller; the network engine drives many at once from its event loop.
class ReaderSteps {
 public:
  struct Action {
    enum class Kind { kOpen, kRead, kWrite, kDone };
    Kind kind = Kind::kDone;
    DeviceSettings record;  // kWrite
  };

  // `interrupted` is asked before every step and after every unanswered one.
  ReaderSteps(ReaderPlan plan, std::function<bool()> interrupted);

  Action Start();
  // How the open went (false: the cause, in Chinese, in `error`).
  Action Opened(bool opened, const std::string& error);
  // The answer to the last read or write, and the line's failure if any.
  Action Answered(const TransactionResult& result, const std::optional<std::string>& lineFailure);

  const ReaderReport& report() const { return report_; }

 private:
  Action Begin(ReaderStep step, Action action);
  Action End(ReaderEnd end);
  Action Unanswered(const std::optional<std::string>& lineFailure);
  Action AfterRecord(const DeviceSettings& record);
  bool Interrupted() const { return interrupted_ && interrupted_(); }

  ReaderPlan plan_;
  std::function<bool()> interrupted_;
  ReaderReport report_;
};

// Runs the plan on the channel. With `interruption`, a stop request ends
// the reader as interrupted at whatever step it is.
ReaderReport RunReaderSteps(const ReaderPlan& plan, ReaderChannel& channel, const Interruption* interruption);

// The one table of what each end means: its exit status and its words.
ExitStatus ReportStatus(const ReaderReport& report);
std::string ReportText(const ReaderReport& report);

// How far the settings got, for the JSON of the commands that write:
// "sent", "acknowledged", "verified".
void AddDeliveryJson(const ReaderReport& report, Json* object);

}  // namespace veltrane::cli
