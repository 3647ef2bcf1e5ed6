// One reader of a site file brought to what the file says: read, compare,
// write only when different, read back and compare again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_writer.h"
#include "cli/reader_steps.h"
#include "cli/site_file.h"
#include "device/device_settings.h"

namespace veltrane::cli {


enum class ApplyResult {
  kUnchanged,    // the reader already held it
  kChanged,      // written, and read back as written
  kWouldChange,  // --check: a write is needed
  kFailed,       // the reader does not hold it (or could not be asked)
};

struct FieldChange {
  std::string field;  // the site file's name for it ("password", ...)
  Json before;
  Json after;
};

struct ApplyOutcome {
  ApplyResult result = ApplyResult::kFailed;
  ExitStatus status = kExitOk;
  std::string message;  // Chinese, for people
  std::vector<FieldChange> changes;
  // What the reader holds at the end, as far as known.
  std::optional<DeviceSettings> settings;
  // The steps' own account (how far the settings got).
  ReaderReport report;
};


// The steps apply runs on one reader of the file: the record the reader
// should hold is its own record with the file's fields laid over it by the
// window's rules (ApplyEdits), the radio address always the system's;
// written only when it differs, then read back and compared. Channel slots
// beyond the channel count are the reader's own, so they never count as a
// difference, as the window never looks at them either.
ReaderPlan ApplyPlan(const SiteReader& reader, bool check);

// The outcome a report makes.
ApplyOutcome ApplyOutcomeOf(ReaderReport report);

// The named fields that differ between two records, in the order the read
// output lists them; when only bytes no field shows differ, "raw".
std::vector<FieldChange> Differences(const DeviceSettings& before, const DeviceSettings& after);

// "password 57203 → 4321，wiegand 26 → 34"
std::string ChangesText(const std::vector<FieldChange>& changes);

}  // namespace veltrane::cli
