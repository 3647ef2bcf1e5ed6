#include "cli/device_commands.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "cli/json_writer.h"
#include "cli/progress_line.h"
#include "cli/reader_batch.h"
#include "cli/settings_edit.h"
#include "cli/settings_json.h"
#include "cli/trace_log.h"
#include "serial/port_list.h"
#include "serial/port_url.h"
#include "ui/settings_rules.h"

namespace veltrane::cli {

namespace {

void Print(FILE* f, const std::string& text) {
  std::fputs(text.c_str(), f);
  std::fflush(f);
}

bool Targets(const CommandLine& cl, std::vector<ReaderTarget>* targets, std::string* error) {
  if (cl.all) {
    for (const PortItem& item : ListSerialPorts()) targets->push_back({item.number, item.name, {}});
    if (targets->empty()) {
      *error = u8"没有找到串口";
      return false;
    }
    return true;
  }
  for (const std::string& name : cl.ports) {
    if (IsPortUrl(name)) {
      const bool seen = std::any_of(targets->begin(), targets->end(),
                                    [&](const ReaderTarget& t) { return t.url == name; });
      if (!seen) targets->push_back({0, name, name});
      continue;
    }
    const int number = ParsePortName(name);
    // The same port twice would only fight itself for the device.
    const bool seen = std::any_of(targets->begin(), targets->end(),
                                  [&](const ReaderTarget& t) { return t.url.empty() && t.number == number; });
    if (!seen) targets->push_back({number, "COM" + std::to_string(number), {}});
  }
  return true;
}

JsonValue OutcomeJson(const ReaderOutcome& o) {
  JsonValue j = JsonValue::Object();
  j.Set("port", JsonValue::String(o.target.name));
  j.Set("status", JsonValue::String(StatusWord(o.status)));
  j.Set("exit_status", JsonValue::Number(o.status));
  j.Set("message", JsonValue::String(o.message));
  j.Set("settings", o.settings ? SettingsJson(*o.settings) : JsonValue::Null());
  return j;
}

// "COM5：<what happened>" on one line; a read's settings follow on it.
std::string OutcomeLine(Command command, const ReaderOutcome& o) {
  std::string message = o.message;
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::string line = o.target.name + u8"：" + message;
  if (command == Command::kRead && o.status == kExitOk && o.settings)
    line += "  " + OneLineReport(*o.settings);
  return line + "\n";
}

std::string SummaryLine(const std::vector<ReaderOutcome>& outcomes) {
  std::size_t ok = 0, refused = 0, rejected = 0, silent = 0, port = 0;
  for (const ReaderOutcome& o : outcomes) {
    switch (o.status) {
      case kExitOk: ++ok; break;
      case kExitRefused: ++refused; break;
      case kExitUsage: ++rejected; break;
      case kExitNoAnswer: ++silent; break;
      default: ++port; break;
    }
  }
  std::string text = u8"共 " + std::to_string(outcomes.size()) + u8" 台读卡器：成功 " + std::to_string(ok);
  if (refused) text += u8"，设备拒绝 " + std::to_string(refused);
  if (rejected) text += u8"，未发送 " + std::to_string(rejected);
  if (silent) text += u8"，无应答 " + std::to_string(silent);
  if (port) text += u8"，串口错误 " + std::to_string(port);
  return text + "\n";
}

JsonValue SummaryJson(const std::vector<ReaderOutcome>& outcomes) {
  const ExitStatus kinds[] = {kExitOk, kExitRefused, kExitUsage, kExitNoAnswer, kExitPortError};
  JsonValue j = JsonValue::Object();
  j.Set("total", JsonValue::Number(static_cast<long long>(outcomes.size())));
  for (const ExitStatus kind : kinds) {
    const auto n = std::count_if(outcomes.begin(), outcomes.end(),
                                 [&](const ReaderOutcome& o) { return o.status == kind; });
    j.Set(StatusWord(kind), JsonValue::Number(n));
  }
  return j;
}

// The status of the whole run: that of the first reader (in the order
// named) that did not succeed.
ExitStatus OverallStatus(const std::vector<ReaderOutcome>& outcomes) {
  for (const ReaderOutcome& o : outcomes)
    if (o.status != kExitOk) return o.status;
  return kExitOk;
}

}  // namespace

const char* StatusWord(ExitStatus status) {
  switch (status) {
    case kExitOk: return "ok";
    case kExitRefused: return "refused";
    case kExitUsage: return "rejected";
    case kExitNoAnswer: return "no-answer";
    case kExitPortError: return "port-error";
    default: return "error";
  }
}

ExitStatus RunDeviceCommand(const CommandLine& cl, const Streams& io) {
  ReaderJob job;
  job.command = cl.command;
  job.edits = cl.edits;
  job.verify = cl.verify;
  std::string error;
  if (cl.command == Command::kWrite) {
    // Whatever can be refused before a reader is touched is refused now.
    DeviceSettings probe;
    if (cl.from) {
      if (!RecordFromConfigFile(*cl.from, &probe, &error)) {
        Print(io.err, error + "\n");
        return kExitUsage;
      }
      job.base = probe;
    } else {
      probe[DeviceSettings::kTriggerMode] = 1;
      probe.SetPassword(kPasswordMax);  // the reader's own, checked after the read
    }
    if (!ApplyEdits(cl.edits, &probe, &error) || !PasswordAccepted(probe, &error)) {
      Print(io.err, error + u8"（未发送任何数据）\n");
      return kExitUsage;
    }
  }

  std::vector<ReaderTarget> targets;
  if (!Targets(cl, &targets, &error)) {
    Print(io.err, error + "\n");
    return kExitPortError;
  }

  std::unique_ptr<TraceLog> trace;
  if (cl.trace) trace = std::make_unique<TraceLog>(io.err);
  job.trace = trace.get();

  const bool several = targets.size() > 1;
  ProgressLine progress(io.err, several && io.progress && !cl.trace, targets.size());
  std::vector<const ReaderOutcome*> finished(targets.size(), nullptr);
  std::size_t printed = 0, count = 0, failed = 0;

  const auto outcomes = RunReaders(job, targets, [&](std::size_t i, const ReaderOutcome& o) {
    ++count;
    if (o.status != kExitOk) ++failed;
    finished[i] = &o;
    if (several && !cl.json) {
      // Lines come in the order the readers were named, each as soon as it
      // and those before it are done.
      progress.Clear();
      while (printed < targets.size() && finished[printed])
        Print(io.out, OutcomeLine(cl.command, *finished[printed++]));
    }
    progress.Update(count, failed);
  });
  progress.Clear();

  if (cl.json) {
    JsonValue root = JsonValue::Object();
    root.Set("command", JsonValue::String(cl.command == Command::kRead ? "read" : "write"));
    JsonValue readers = JsonValue::Array();
    for (const ReaderOutcome& o : outcomes) readers.Add(OutcomeJson(o));
    root.Set("readers", std::move(readers));
    root.Set("summary", SummaryJson(outcomes));
    Print(io.out, root.Dump() + "\n");
  } else if (several) {
    Print(io.out, SummaryLine(outcomes));
  } else {
    const ReaderOutcome& o = outcomes[0];
    if (o.status != kExitOk)
      Print(io.err, o.target.name + u8"：" + o.message + "\n");
    else if (cl.command == Command::kRead && o.settings)
      Print(io.out, TerminalReport(*o.settings));
    else
      Print(io.out, o.message + "\n");
  }
  return OverallStatus(outcomes);
}

}  // namespace veltrane::cli
