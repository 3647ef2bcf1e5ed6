/*
 * Turns one site reader into a ReaderPlan, and the ReaderReport that plan produces into an
 * ApplyOutcome for apply's output. The plan always compares, writes only when different and reads
 * back. The outcome takes its status and wording from ReportStatus and ReportText, and its field
 * changes from Differences. Differences compares two records through their SettingsJson forms, so
 * the names and values it lists are those read --json writes.
 */
#include "cli/site_apply.h"

#include "cli/settings_json.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

// The record's fields as the read output names them.
Json Fields(const DeviceSettings& record) {
  return SettingsJson(record);
}

// Strings are shown without quotes; any other value is shown as JSON text, such as 57203, true or
// [1,2].
std::string ValueText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

std::vector<FieldChange> Differences(const DeviceSettings& before, const DeviceSettings& after) {
  std::vector<FieldChange> changes;
  // Equal bytes mean no change, and neither JSON form is built.
  if (before == after) return changes;
  const Json b = Fields(before);
  const Json a = Fields(after);
  for (const SettingsField& field : kSettingsFields) {
    if (b.at(field.name) != a.at(field.name)) changes.push_back({field.name, b.at(field.name), a.at(field.name)});
  }
  // The bytes differ but no named field does, so the whole raw record is reported as the one
  // change.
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

namespace {

ApplyResult ResultOf(const ReaderReport& report) {
  switch (report.end) {
    case ReaderEnd::kUnchanged: return ApplyResult::kUnchanged;
    case ReaderEnd::kChanged: return ApplyResult::kChanged;
    case ReaderEnd::kWouldChange: return ApplyResult::kWouldChange;
    // Every other end, a refusal, mismatch or interruption included, counts as failed; status and
    // message still come from the report itself.
    default: return ApplyResult::kFailed;
  }
}

}  // namespace

ApplyOutcome ApplyOutcomeOf(ReaderReport report) {
  ApplyOutcome outcome;
  outcome.result = ResultOf(report);
  outcome.status = ReportStatus(report);
  outcome.message = ReportText(report);
  // What the reader holds is the read-back's when there was one; a
  // read-back that differs is told field by field against what was sent.
  if (report.after && report.wanted && *report.after != *report.wanted) {
    outcome.changes = Differences(*report.wanted, *report.after);
  } else if (report.before && report.wanted) {
    // Otherwise the changes are the planned edit, first read → wanted; the list is empty when the
    // two are equal.
    outcome.changes = Differences(*report.before, *report.wanted);
  }
  // Prefers the read-back, then the first read; stays nullopt when neither read brought back a
  // record.
  outcome.settings = report.after ? report.after : report.before;
  outcome.report = std::move(report);
  return outcome;
}

ReaderPlan ApplyPlan(const SiteReader& reader, bool check) {
  ReaderPlan plan;
  plan.writes = ReaderPlan::Writes::kWhenDifferent;
  plan.check = check;
  // Read-back is always on, so kChanged can be reached only after the reader was read back as
  // written.
  plan.readBack = true;
  plan.edits = reader.edits;
  return plan;
}

}  // namespace veltrane::cli
