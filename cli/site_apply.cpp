#include "cli/site_apply.h"

#include <memory>

#include "cli/reader_link.h"
#include "cli/settings_edit.h"
#include "cli/settings_json.h"
#include "cli/trace_log.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

const char kUnchangedText[] = u8"无需更改";
const char kChangedText[] = u8"已更改";
const char kWouldChangeText[] = u8"需要更改";
const char kRefusedText[] = u8"设置失败";
const char kNoAnswerText[] = u8"设备无应答";
const char kNotSettingsText[] = u8"设备没有返回设置";
const char kVerifyMismatchText[] = u8"校验失败：读回的设置与写入的不同";
const char kVerifyNoAnswerText[] = u8"校验失败：写入后读回时设备无应答";
const char kInterruptedText[] = u8"已中断";
const char kInterruptedAfterSendingText[] = u8"已中断（设置已发送，未等到应答）";

ApplyOutcome Failed(ApplyOutcome o, ExitStatus status, std::string message) {
  o.result = ApplyResult::kFailed;
  o.status = status;
  o.message = std::move(message);
  return o;
}

// A transaction without a usable answer: a line that failed says so.
ApplyOutcome Unanswered(ApplyOutcome o, const ReaderLink& link, const Interruption* interruption,
                        const char* text = kNoAnswerText, const char* interruptedText = kInterruptedText) {
  if (interruption && interruption->Requested()) return Failed(std::move(o), kExitInterrupted, interruptedText);
  if (const auto failure = link.LineFailure()) return Failed(std::move(o), kExitPortError, *failure);
  return Failed(std::move(o), kExitNoAnswer, text);
}

// The record's fields as the read output names them.
Json Fields(const DeviceSettings& record) {
  return SettingsJson(record);
}

std::string ValueText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

std::vector<FieldChange> Differences(const DeviceSettings& before, const DeviceSettings& after) {
  std::vector<FieldChange> changes;
  if (before == after) return changes;
  const Json b = Fields(before);
  const Json a = Fields(after);
  for (const SettingsField& field : kSettingsFields) {
    if (b.at(field.name) != a.at(field.name)) changes.push_back({field.name, b.at(field.name), a.at(field.name)});
  }
  if (changes.empty()) changes.push_back({"raw", b.at("raw"), a.at("raw")});
  return changes;
}

std::string ChangesText(const std::vector<FieldChange>& changes) {
  std::string text;
  for (const FieldChange& c : changes) {
    if (!text.empty()) text += u8"，";
    text += c.field + " " + ValueText(c.before) + u8" → " + ValueText(c.after);
  }
  return text;
}

ApplyOutcome ApplyToReader(const SiteReader& reader, bool check, TraceLog* trace,
                           const Interruption* interruption) {
  ApplyOutcome outcome;
  std::unique_ptr<ReaderTrace> readerTrace;
  if (trace) readerTrace = std::make_unique<ReaderTrace>(*trace, reader.port);
  ReaderLink link(readerTrace.get());
  // Declared after the link, so that it goes first.
  std::unique_ptr<Interruption::Subscription> subscription;
  if (interruption) subscription = interruption->Subscribe([&link] { link.Abandon(); });
  const auto interrupted = [&] { return interruption && interruption->Requested(); };
  if (interrupted()) return Failed(std::move(outcome), kExitInterrupted, kInterruptedText);
  std::string error;
  if (!link.Open(reader.number, reader.url, &error)) return Failed(std::move(outcome), kExitPortError, error);

  const TransactionResult read = link.Read();
  if (read.kind == Reply::Kind::kAckOk || read.kind == Reply::Kind::kAckFailed)
    return Failed(std::move(outcome), kExitRefused, kNotSettingsText);
  if (read.kind != Reply::Kind::kSettings) return Unanswered(std::move(outcome), link, interruption);
  const DeviceSettings current = read.record;
  outcome.settings = current;

  DeviceSettings wanted = current;
  if (!ApplyEdits(reader.edits, &wanted, &error) || !PasswordAccepted(wanted, &error))
    return Failed(std::move(outcome), kExitUsage, error + u8"（未发送任何数据）");
  outcome.changes = Differences(current, wanted);
  if (outcome.changes.empty()) {
    outcome.result = ApplyResult::kUnchanged;
    outcome.message = kUnchangedText;
    return outcome;
  }
  if (check) {
    outcome.result = ApplyResult::kWouldChange;
    outcome.status = kExitChangesNeeded;
    outcome.message = kWouldChangeText;
    return outcome;
  }

  if (interrupted()) return Failed(std::move(outcome), kExitInterrupted, kInterruptedText);
  const TransactionResult written = link.Write(wanted);
  if (written.kind == Reply::Kind::kAckFailed) return Failed(std::move(outcome), kExitRefused, kRefusedText);
  if (written.kind != Reply::Kind::kAckOk)
    return Unanswered(std::move(outcome), link, interruption, kNoAnswerText, kInterruptedAfterSendingText);

  // An acknowledgement says the reader took the frame, not that it keeps
  // what was in it: only reading it back proves that.
  const TransactionResult back = link.Read();
  if (back.kind != Reply::Kind::kSettings)
    return Unanswered(std::move(outcome), link, interruption, kVerifyNoAnswerText);
  outcome.settings = back.record;
  if (back.record != wanted) {
    outcome.changes = Differences(wanted, back.record);
    return Failed(std::move(outcome), kExitRefused, kVerifyMismatchText);
  }
  outcome.result = ApplyResult::kChanged;
  outcome.message = kChangedText;
  return outcome;
}

}  // namespace veltrane::cli
