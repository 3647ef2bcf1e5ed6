// What the tool does with one reader, and how it went.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/reader_steps.h"
#include "device/device_settings.h"
#include "serial/serial_port.h"
#include "serial/tls_stage.h"

namespace veltrane::cli {

class Interruption;
class TraceLog;

struct ReaderTarget {
  int number = 0;
  std::string name;  // "COM5", or the URL
  // A device server's URL, opened as it is; empty for COM numbers.
  std::string url;
  // What a +tls URL's server (or a COM alias's) is checked against; null:
  // the system's trust store alone.
  std::shared_ptr<const TlsTrust> trust;
};

struct ReaderOutcome {
  ReaderTarget target;
  ExitStatus status = kExitOk;
  // Chinese, for people: "设置成功", "设备无应答", the port's failure text...
  std::string message;
  // read: the reader's record; write: the record sent.
  std::optional<DeviceSettings> settings;
  // The steps' own account (how far the settings got).
  ReaderReport report;
};

struct ReaderJob {
  Command command = Command::kRead;
  // write: the edits to make on the reader's own record, or, with `base`,
  // on that record (from --from) without reading the reader first.
  FieldEdits edits;
  std::optional<DeviceSettings> base;
  TraceLog* trace = nullptr;
  const Interruption* interruption = nullptr;  // null: never interrupted
  // write: read back after the acknowledgement; a record that differs from
  // the one sent is a failure.
  bool verify = false;
  PortResolver resolver;  // empty: the system's port map
};

// The steps the job runs (read, write or write --verify).
ReaderPlan PlanOf(const ReaderJob& job);

// The outcome a report makes for the target.
ReaderOutcome OutcomeOf(const ReaderJob& job, const ReaderTarget& target, ReaderReport report);

// Opens the port, runs the job's steps (RunReaderSteps), closes the port.
ReaderOutcome RunReaderJob(const ReaderJob& job, const ReaderTarget& target);

}  // namespace veltrane::cli
