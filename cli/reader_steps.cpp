/*
 * Drives one reader as a state machine. ReaderSteps returns an Action (open, read, write or done);
 * RunReaderSteps performs it on a ReaderChannel and feeds the result back through Opened or
 * Answered, which choose the next action from report_.step. Every path finishes in End, which
 * records the ReaderEnd. ReportStatus and ReportText turn that end into an exit status and a
 * message, and AddDeliveryJson shows how far the record got.
 */
#include "cli/reader_steps.h"

#include <memory>

#include "cli/interruption.h"
#include "cli/settings_edit.h"

namespace veltrane::cli {

using Action = ReaderSteps::Action;
using Kind = ReaderSteps::Action::Kind;

namespace {

// Either kind of acknowledgement, accepted or failed, is a reply of the wrong kind when a read
// expected settings.
bool IsAck(const TransactionResult& r) { return r.kind == Reply::Kind::kAckOk || r.kind == Reply::Kind::kAckFailed; }

}  // namespace

ReaderSteps::ReaderSteps(ReaderPlan plan, std::function<bool()> interrupted)
    : plan_(std::move(plan)), interrupted_(std::move(interrupted)) {}

Action ReaderSteps::Start() { return Begin(ReaderStep::kOpen, Action{Kind::kOpen, {}}); }

Action ReaderSteps::Opened(bool opened, const std::string& error) {
  // A stop requested during the open ends the reader here, even if the port opened.
  if (Interrupted()) return End(ReaderEnd::kInterrupted);
  if (!opened) {
    report_.detail = error;
    return End(ReaderEnd::kLineFailed);
  }
  // With a base record the reader's own record is never read: the edits start from base and the
  // write follows at once.
  if (plan_.writes == ReaderPlan::Writes::kAlways && plan_.base) return AfterRecord(*plan_.base);
  return Begin(ReaderStep::kRead, Action{Kind::kRead, {}});
}

Action ReaderSteps::Answered(const TransactionResult& result, const std::optional<std::string>& lineFailure) {
  // report_.step holds the step whose transaction this result answers; Begin set it before the
  // action went out.
  switch (report_.step) {
    case ReaderStep::kRead:
      // A reader that answers a settings request with an acknowledgement ends as kNotSettings, not
      // as unanswered.
      if (IsAck(result)) return End(ReaderEnd::kNotSettings);
      if (result.kind != Reply::Kind::kSettings) return Unanswered(lineFailure);
      report_.before = result.record;
      if (plan_.writes == ReaderPlan::Writes::kNever) return End(ReaderEnd::kRead);
      return AfterRecord(result.record);
    case ReaderStep::kWrite:
      if (result.kind == Reply::Kind::kAckFailed) return End(ReaderEnd::kRefused);
      if (result.kind != Reply::Kind::kAckOk) return Unanswered(lineFailure);
      report_.acknowledged = true;
      if (!plan_.readBack) return End(ReaderEnd::kWritten);
      // An acknowledgement says the reader took the frame, not that it
      // keeps what was in it: only reading it back proves that.
      return Begin(ReaderStep::kReadBack, Action{Kind::kRead, {}});
    case ReaderStep::kReadBack:
      if (result.kind != Reply::Kind::kSettings) return Unanswered(lineFailure);
      report_.after = result.record;
      // AfterRecord sets wanted before every write, so it holds a value whenever the read-back
      // step is reached.
      if (result.record != *report_.wanted) return End(ReaderEnd::kMismatch);
      report_.verified = true;
      // A plan that writes only when the record differs reports kChanged; one that always writes
      // reports kVerified.
      return End(plan_.writes == ReaderPlan::Writes::kWhenDifferent ? ReaderEnd::kChanged : ReaderEnd::kVerified);
    default:
      // No other step has a transaction to answer, so the end already recorded stands.
      return End(report_.end);
  }
}

// The record to start from is known: the edits, the comparison, the write.
Action ReaderSteps::AfterRecord(const DeviceSettings& record) {
  // Nothing goes out that the window would refuse to send.
  report_.step = ReaderStep::kCompare;
  // The edits go onto a copy, so `record` remains available for the comparison below.
  DeviceSettings wanted = record;
  std::string error;
  // A failed edit or a failed password check ends the reader before anything is sent, and its
  // error text becomes the detail.
  if (!ApplyEdits(plan_.edits, &wanted, &error) || !PasswordAccepted(wanted, &error)) {
    report_.detail = error;
    return End(ReaderEnd::kRejected);
  }
  report_.wanted = wanted;
  if (plan_.writes == ReaderPlan::Writes::kWhenDifferent) {
    // With kWhenDifferent, edits that leave the record as it was end as kUnchanged and send
    // nothing. When they change it and plan_.check is set, the reader only reports kWouldChange.
    if (wanted == record) return End(ReaderEnd::kUnchanged);
    if (plan_.check) return End(ReaderEnd::kWouldChange);
  }
  Action write = Begin(ReaderStep::kWrite, Action{Kind::kWrite, wanted});
  // sent is set only if Begin was not interrupted, so a stop at this point reports that nothing
  // was sent.
  if (write.kind == Kind::kWrite) report_.sent = true;
  return write;
}

// Enters a step, unless a stop was asked for: then the reader ends there.
Action ReaderSteps::Begin(ReaderStep step, Action action) {
  report_.step = step;
  // The step is recorded first, so an interrupted end still tells which step it reached.
  if (Interrupted()) return End(ReaderEnd::kInterrupted);
  return action;
}

Action ReaderSteps::End(ReaderEnd end) {
  report_.end = end;
  return Action{Kind::kDone, {}};
}

// A transaction that brought no usable answer: interrupted, a line that
// failed, or a reader that did not answer.
Action ReaderSteps::Unanswered(const std::optional<std::string>& lineFailure) {
  // Interruption is tested before the line failure, because an abandoned link also brings no
  // answer.
  if (Interrupted()) return End(ReaderEnd::kInterrupted);
  if (lineFailure) {
    report_.detail = *lineFailure;
    return End(ReaderEnd::kLineFailed);
  }
  return End(ReaderEnd::kNoAnswer);
}

ReaderReport RunReaderSteps(const ReaderPlan& plan, ReaderChannel& channel, const Interruption* interruption) {
  // Subscribed for the whole run: a stop request abandons the transaction
  // in progress, and every later one ends at once.
  std::unique_ptr<Interruption::Subscription> subscription;
  // The subscription is held until this function returns, when the unique_ptr releases it.
  if (interruption) subscription = interruption->Subscribe([&channel] { channel.Abandon(); });
  // A null interruption means the run is never interrupted.
  ReaderSteps steps(plan, [interruption] { return interruption && interruption->Requested(); });
  Action action = steps.Start();
  // The loop leaves only on kDone; each handler returns either End's kDone or a further action.
  for (;;) {
    switch (action.kind) {
      case Kind::kOpen: {
        std::string error;
        const bool opened = channel.Open(&error);
        action = steps.Opened(opened, error);
        break;
      }
      case Kind::kRead: {
        const TransactionResult result = channel.Read();
        // The line failure is fetched after the transaction, so one the port reported during it
        // becomes the detail.
        action = steps.Answered(result, channel.LineFailure());
        break;
      }
      case Kind::kWrite: {
        const TransactionResult result = channel.Write(action.record);
        action = steps.Answered(result, channel.LineFailure());
        break;
      }
      case Kind::kDone:
        return steps.report();
    }
  }
}

ExitStatus ReportStatus(const ReaderReport& report) {
  switch (report.end) {
    case ReaderEnd::kRead:
    case ReaderEnd::kUnchanged:
    case ReaderEnd::kWritten:
    case ReaderEnd::kVerified:
    case ReaderEnd::kChanged: return kExitOk;
    case ReaderEnd::kWouldChange: return kExitChangesNeeded;
    case ReaderEnd::kNotSettings:
    case ReaderEnd::kRefused:
    case ReaderEnd::kMismatch: return kExitRefused;
    // A record refused before sending is counted as a usage error, not a device failure.
    case ReaderEnd::kRejected: return kExitUsage;
    case ReaderEnd::kNoAnswer: return kExitNoAnswer;
    case ReaderEnd::kLineFailed: return kExitPortError;
    case ReaderEnd::kInterrupted: return kExitInterrupted;
  }
  // Reached only for a value outside the listed ends.
  return kExitPortError;
}

std::string ReportText(const ReaderReport& report) {
  switch (report.end) {
    case ReaderEnd::kRead: return u8"读取成功";
    case ReaderEnd::kUnchanged: return u8"无需更改";
    case ReaderEnd::kWouldChange: return u8"需要更改";
    case ReaderEnd::kWritten: return u8"设置成功";
    case ReaderEnd::kVerified: return u8"设置成功，已校验";
    case ReaderEnd::kChanged: return u8"已更改";
    case ReaderEnd::kNotSettings: return u8"设备没有返回设置";
    case ReaderEnd::kRefused: return u8"设置失败";
    case ReaderEnd::kMismatch: return u8"校验失败：读回的设置与写入的不同";
    // The edit or password error text, followed by a note that no data was sent.
    case ReaderEnd::kRejected: return report.detail + u8"（未发送任何数据）";
    case ReaderEnd::kNoAnswer:
      // A missing answer at read-back is a verification failure, because the write had already
      // been acknowledged.
      return report.step == ReaderStep::kReadBack ? u8"校验失败：写入后读回时设备无应答" : u8"设备无应答";
    case ReaderEnd::kLineFailed: return report.detail;
    case ReaderEnd::kInterrupted:
      // acknowledged implies sent, so it is tested first to report the furthest point reached.
      if (report.acknowledged) return u8"已中断（设置已写入并得到应答，未读回校验）";
      if (report.sent) return u8"已中断（设置已发送，未等到应答）";
      return u8"已中断";
  }
  return {};
}

// Adds the three delivery flags under the keys sent, acknowledged and verified, overwriting any
// values already there.
void AddDeliveryJson(const ReaderReport& report, Json* object) {
  (*object)["sent"] = report.sent;
  (*object)["acknowledged"] = report.acknowledged;
  (*object)["verified"] = report.verified;
}

}  // namespace veltrane::cli
