#include "cli/reader_steps.h"

#include <memory>

#include "cli/interruption.h"
#include "cli/settings_edit.h"

namespace veltrane::cli {

namespace {

class Steps {
 public:
  Steps(const ReaderPlan& plan, ReaderChannel& channel, const Interruption* interruption)
      : plan_(plan), channel_(channel), interruption_(interruption) {}

  ReaderReport Run() {
    // Subscribed for the whole run: a stop request abandons the transaction
    // in progress, and every later one ends at once.
    std::unique_ptr<Interruption::Subscription> subscription;
    if (interruption_) subscription = interruption_->Subscribe([this] { channel_.Abandon(); });

    if (!Begin(ReaderStep::kOpen)) return report_;
    std::string error;
    const bool opened = channel_.Open(&error);
    if (Interrupted()) return End(ReaderEnd::kInterrupted);
    if (!opened) {
      report_.detail = error;
      return End(ReaderEnd::kLineFailed);
    }

    DeviceSettings record;
    if (plan_.writes == ReaderPlan::Writes::kAlways && plan_.base) {
      record = *plan_.base;
    } else {
      if (!Begin(ReaderStep::kRead)) return report_;
      const TransactionResult read = channel_.Read();
      if (IsAck(read)) return End(ReaderEnd::kNotSettings);
      if (read.kind != Reply::Kind::kSettings) return Unanswered();
      record = read.record;
      report_.before = record;
      if (plan_.writes == ReaderPlan::Writes::kNever) return End(ReaderEnd::kRead);
    }

    // Nothing goes out that the window would refuse to send.
    report_.step = ReaderStep::kCompare;
    DeviceSettings wanted = record;
    if (!ApplyEdits(plan_.edits, &wanted, &error) || !PasswordAccepted(wanted, &error)) {
      report_.detail = error;
      return End(ReaderEnd::kRejected);
    }
    report_.wanted = wanted;
    if (plan_.writes == ReaderPlan::Writes::kWhenDifferent) {
      if (wanted == record) return End(ReaderEnd::kUnchanged);
      if (plan_.check) return End(ReaderEnd::kWouldChange);
    }

    if (!Begin(ReaderStep::kWrite)) return report_;
    report_.sent = true;
    const TransactionResult written = channel_.Write(wanted);
    if (written.kind == Reply::Kind::kAckFailed) return End(ReaderEnd::kRefused);
    if (written.kind != Reply::Kind::kAckOk) return Unanswered();
    report_.acknowledged = true;
    if (!plan_.readBack) return End(ReaderEnd::kWritten);

    // An acknowledgement says the reader took the frame, not that it keeps
    // what was in it: only reading it back proves that.
    if (!Begin(ReaderStep::kReadBack)) return report_;
    const TransactionResult back = channel_.Read();
    if (back.kind != Reply::Kind::kSettings) return Unanswered();
    report_.after = back.record;
    if (back.record != wanted) return End(ReaderEnd::kMismatch);
    report_.verified = true;
    return End(plan_.writes == ReaderPlan::Writes::kWhenDifferent ? ReaderEnd::kChanged : ReaderEnd::kVerified);
  }

 private:
  static bool IsAck(const TransactionResult& r) {
    return r.kind == Reply::Kind::kAckOk || r.kind == Reply::Kind::kAckFailed;
  }
  bool Interrupted() const { return interruption_ && interruption_->Requested(); }

  // Enters a step; false (and the report ends there) when a stop was asked for.
  bool Begin(ReaderStep step) {
    report_.step = step;
    if (!Interrupted()) return true;
    End(ReaderEnd::kInterrupted);
    return false;
  }

  const ReaderReport& End(ReaderEnd end) {
    report_.end = end;
    return report_;
  }

  // A transaction that brought no usable answer: interrupted, a line that
  // failed, or a reader that did not answer.
  ReaderReport Unanswered() {
    if (Interrupted()) return End(ReaderEnd::kInterrupted);
    if (const auto failure = channel_.LineFailure()) {
      report_.detail = *failure;
      return End(ReaderEnd::kLineFailed);
    }
    return End(ReaderEnd::kNoAnswer);
  }

  const ReaderPlan& plan_;
  ReaderChannel& channel_;
  const Interruption* interruption_;
  ReaderReport report_;
};

}  // namespace

ReaderReport RunReaderSteps(const ReaderPlan& plan, ReaderChannel& channel, const Interruption* interruption) {
  return Steps(plan, channel, interruption).Run();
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
    case ReaderEnd::kRejected: return kExitUsage;
    case ReaderEnd::kNoAnswer: return kExitNoAnswer;
    case ReaderEnd::kLineFailed: return kExitPortError;
    case ReaderEnd::kInterrupted: return kExitInterrupted;
  }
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
    case ReaderEnd::kRejected: return report.detail + u8"（未发送任何数据）";
    case ReaderEnd::kNoAnswer:
      return report.step == ReaderStep::kReadBack ? u8"校验失败：写入后读回时设备无应答" : u8"设备无应答";
    case ReaderEnd::kLineFailed: return report.detail;
    case ReaderEnd::kInterrupted:
      if (report.acknowledged) return u8"已中断（设置已写入并得到应答，未读回校验）";
      if (report.sent) return u8"已中断（设置已发送，未等到应答）";
      return u8"已中断";
  }
  return {};
}

void AddDeliveryJson(const ReaderReport& report, Json* object) {
  (*object)["sent"] = report.sent;
  (*object)["acknowledged"] = report.acknowledged;
  (*object)["verified"] = report.verified;
}

}  // namespace veltrane::cli
