#include "cli/reader_job.h"

#include <memory>

#include "cli/interruption.h"
#include "cli/reader_link.h"
#include "cli/settings_edit.h"
#include "cli/trace_log.h"

namespace veltrane::cli {

namespace {

const char kReadDoneText[] = u8"读取成功";
const char kWriteDoneText[] = u8"设置成功";
const char kWriteRefusedText[] = u8"设置失败";
const char kNoAnswerText[] = u8"设备无应答";
const char kNotSettingsText[] = u8"设备没有返回设置";
const char kInterruptedText[] = u8"已中断";
const char kInterruptedAfterSendingText[] = u8"已中断（设置已发送，未等到应答）";
const char kWriteVerifiedText[] = u8"设置成功，已校验";
const char kVerifyMismatchText[] = u8"校验失败：读回的设置与写入的不同";
const char kVerifyNoAnswerText[] = u8"校验失败：写入后读回时设备无应答";

ReaderOutcome With(ReaderOutcome o, ExitStatus status, std::string message) {
  o.status = status;
  o.message = std::move(message);
  return o;
}

// A transaction that brought no usable answer: a line that failed says so,
// anything else is a reader that did not answer.
// An interrupted write may have reached the reader all the same: it says so.
ReaderOutcome Unanswered(ReaderOutcome o, const ReaderLink& link, const Interruption* interruption,
                         const char* interruptedText = kInterruptedText) {
  if (interruption && interruption->Requested()) return With(std::move(o), kExitInterrupted, interruptedText);
  if (const auto failure = link.LineFailure()) return With(std::move(o), kExitPortError, *failure);
  return With(std::move(o), kExitNoAnswer, kNoAnswerText);
}

// An acknowledgement says the reader took the frame; reading it back says
// whether it holds what was in it.
ReaderOutcome Verified(ReaderOutcome o, ReaderLink& link, const DeviceSettings& sent) {
  const TransactionResult back = link.Read();
  if (back.kind != Reply::Kind::kSettings) {
    if (const auto failure = link.LineFailure()) return With(std::move(o), kExitPortError, *failure);
    return With(std::move(o), kExitNoAnswer, kVerifyNoAnswerText);
  }
  if (back.record != sent) return With(std::move(o), kExitRefused, kVerifyMismatchText);
  return With(std::move(o), kExitOk, kWriteVerifiedText);
}

}  // namespace

ReaderOutcome RunReaderJob(const ReaderJob& job, const ReaderTarget& target) {
  ReaderOutcome outcome;
  outcome.target = target;

  std::unique_ptr<ReaderTrace> trace;
  if (job.trace) trace = std::make_unique<ReaderTrace>(*job.trace, target.name);
  ReaderLink link(trace.get(), job.resolver);
  // Declared after the link, so that it goes first.
  std::unique_ptr<Interruption::Subscription> subscription;
  if (job.interruption) subscription = job.interruption->Subscribe([&link] { link.Abandon(); });
  const auto interrupted = [&] { return job.interruption && job.interruption->Requested(); };
  if (interrupted()) return With(std::move(outcome), kExitInterrupted, kInterruptedText);
  std::string error;
  if (!link.Open(target.number, target.url, &error)) return With(std::move(outcome), kExitPortError, error);

  DeviceSettings record;
  if (job.command == Command::kWrite && job.base) {
    record = *job.base;
  } else {
    const TransactionResult read = link.Read();
    switch (read.kind) {
      case Reply::Kind::kSettings:
        break;
      case Reply::Kind::kAckOk:
      case Reply::Kind::kAckFailed:
        // An acknowledgement where the settings were asked for.
        return With(std::move(outcome), kExitRefused, kNotSettingsText);
      default:
        return Unanswered(std::move(outcome), link, job.interruption);
    }
    record = read.record;
    if (job.command == Command::kRead) {
      outcome.settings = record;
      return With(std::move(outcome), kExitOk, kReadDoneText);
    }
  }

  // Nothing goes out that the window would refuse to send.
  if (!ApplyEdits(job.edits, &record, &error) || !PasswordAccepted(record, &error))
    return With(std::move(outcome), kExitUsage, error);
  outcome.settings = record;
  if (interrupted()) return With(std::move(outcome), kExitInterrupted, kInterruptedText);
  const TransactionResult written = link.Write(record);
  switch (written.kind) {
    case Reply::Kind::kAckOk:
      if (job.verify) return Verified(std::move(outcome), link, record);
      return With(std::move(outcome), kExitOk, kWriteDoneText);
    case Reply::Kind::kAckFailed:
      return With(std::move(outcome), kExitRefused, kWriteRefusedText);
    default:
      return Unanswered(std::move(outcome), link, job.interruption, kInterruptedAfterSendingText);
  }
}

}  // namespace veltrane::cli
