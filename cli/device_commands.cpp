#include "cli/device_commands.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/json_envelope.h"
#include "cli/json_writer.h"
#include "cli/progress_line.h"
#include "cli/reader_batch.h"
#include "cli/reader_identity.h"
#include "cli/settings_edit.h"
#include "cli/settings_json.h"
#include "cli/tls_files.h"
#include "cli/trace_log.h"
#include "serial/port_list.h"
#include "serial/port_url.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

bool Targets(const CommandLine& cl, const std::shared_ptr<const TlsTrust>& trust, std::vector<ReaderTarget>* targets,
             std::string* error) {
  if (cl.all) {
    // Never a port the kernel uses as its console: --all would reconfigure
    // it and write a request into the console.
    for (const PortItem& item : ListSerialPorts())
      if (!IsActiveConsole(item.device)) targets->push_back({item.number, item.name, {}, trust});
    if (targets->empty()) {
      *error = kNoPortsText;
      return false;
    }
    return true;
  }
  for (const std::string& name : cl.ports) {
    if (IsPortUrl(name)) {
      targets->push_back({0, name, name, trust});
      continue;
    }
    const int number = ParsePortName(name);
    targets->push_back({number, "COM" + std::to_string(number), {}, trust});
  }
  return true;
}

std::vector<ReaderName> NamesOf(const std::vector<ReaderTarget>& targets) {
  std::vector<ReaderName> names;
  names.reserve(targets.size());
  for (const ReaderTarget& t : targets) names.push_back({t.number, t.url});
  return names;
}

// --all lists what the system has, and a device that an alias also names
// is listed under both numbers: it is taken once, under the first.
void KeepEachReaderOnce(std::vector<ReaderTarget>* targets, const PortResolver& resolver) {
  ReaderIdentifier identify(resolver);
  for (;;) {
    const auto repeat = identify.FirstRepeat(NamesOf(*targets));
    if (!repeat) return;
    targets->erase(targets->begin() + static_cast<std::ptrdiff_t>(repeat->second));
  }
}

// Readers named on the command line: one reader under two names (the same
// text twice included) is refused before anything is sent.
std::optional<std::string> SameReaderTwice(const std::vector<ReaderTarget>& targets, const PortResolver& resolver) {
  ReaderIdentifier identify(resolver);
  const auto repeat = identify.FirstRepeat(NamesOf(targets));
  if (!repeat) return std::nullopt;
  const auto place = [](std::size_t i) { return u8"第 " + std::to_string(i + 1) + u8" 个"; };
  return u8"--port：" + place(repeat->second) + u8"（" + targets[repeat->second].name + u8"）与" +
         place(repeat->first) + u8"（" + targets[repeat->first].name + u8"）是同一个读卡器（未发送任何数据）";
}

Json OutcomeJson(Command command, const ReaderOutcome& o) {
  Json j = Json::object();
  j["port"] = Json(o.target.name);
  j["status"] = Json(StatusWord(o.status));
  j["exit_status"] = Json(o.status);
  j["message"] = Json(o.message);
  j["settings"] = o.settings ? SettingsJson(*o.settings) : Json();
  if (command == Command::kWrite) AddDeliveryJson(o.report, &j);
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
  std::size_t ok = 0, refused = 0, rejected = 0, silent = 0, port = 0, interrupted = 0;
  for (const ReaderOutcome& o : outcomes) {
    switch (o.status) {
      case kExitOk: ++ok; break;
      case kExitRefused: ++refused; break;
      case kExitUsage: ++rejected; break;
      case kExitNoAnswer: ++silent; break;
      case kExitInterrupted: ++interrupted; break;
      default: ++port; break;
    }
  }
  std::string text = u8"共 " + std::to_string(outcomes.size()) + u8" 台读卡器：成功 " + std::to_string(ok);
  if (refused) text += u8"，设备拒绝 " + std::to_string(refused);
  if (rejected) text += u8"，未发送 " + std::to_string(rejected);
  if (silent) text += u8"，无应答 " + std::to_string(silent);
  if (port) text += u8"，串口错误 " + std::to_string(port);
  if (interrupted) text += u8"，已中断 " + std::to_string(interrupted);
  return text + "\n";
}

Json SummaryJson(const std::vector<ReaderOutcome>& outcomes) {
  const ExitStatus kinds[] = {kExitOk, kExitRefused, kExitUsage, kExitNoAnswer, kExitPortError, kExitInterrupted};
  Json j = Json::object();
  j["total"] = Json(static_cast<long long>(outcomes.size()));
  for (const ExitStatus kind : kinds) {
    const auto n = std::count_if(outcomes.begin(), outcomes.end(),
                                 [&](const ReaderOutcome& o) { return o.status == kind; });
    j[StatusWord(kind)] = Json(n);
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

ExitStatus RunDeviceCommand(const CommandLine& cl, const Streams& io) {
  ReaderJob job;
  job.command = cl.command;
  job.edits = cl.edits;
  job.interruption = io.interruption;
  // Every reader's look-ups (who it is, what it opens) against one port map.
  job.resolver = PortDevicesOnce();
  job.verify = cl.verify;
  std::string error;
  if (cl.command == Command::kWrite) {
    // Whatever can be refused before a reader is touched is refused now.
    DeviceSettings probe;
    if (cl.from) {
      if (!RecordFromConfigFile(*cl.from, &probe, &error))
        return ReportFailure(cl.command, kExitUsage, error + u8"（未发送任何数据）", io);
      job.base = probe;
    } else {
      probe[DeviceSettings::kTriggerMode] = 1;
      probe.SetPassword(kPasswordMax);  // the reader's own, checked after the read
    }
    if (!ApplyEdits(cl.edits, &probe, &error) || !PasswordAccepted(probe, &error))
      return ReportFailure(cl.command, kExitUsage, error + u8"（未发送任何数据）", io);
  }

  // The TLS trust named on the line, for every +tls URL (and COM alias to
  // one): a file that cannot serve is refused before any reader is touched.
  std::shared_ptr<const TlsTrust> trust;
  if (!MakeTlsTrust(cl.tlsCa, cl.tlsPin, "--tls-ca", "--tls-pin", &trust, &error))
    return ReportFailure(cl.command, kExitUsage, error + u8"（未发送任何数据）", io);

  std::vector<ReaderTarget> targets;
  if (!Targets(cl, trust, &targets, &error)) return ReportFailure(cl.command, kExitPortError, error, io);
  if (cl.all) {
    KeepEachReaderOnce(&targets, job.resolver);
  } else if (const auto twice = SameReaderTwice(targets, job.resolver)) {
    return ReportFailure(cl.command, kExitUsage, *twice, io);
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
        io.Out(OutcomeLine(cl.command, *finished[printed++]));
    }
    progress.Update(count, failed);
  });
  progress.Clear();

  const ExitStatus status = OverallStatus(outcomes);
  if (cl.json) {
    // The run's own status and message first: the first reader's that did
    // not succeed (the one the exit status is), else the summary's words.
    const auto first = std::find_if(outcomes.begin(), outcomes.end(),
                                    [](const ReaderOutcome& o) { return o.status != kExitOk; });
    std::string message = several ? SummaryLine(outcomes) : outcomes[0].message;
    if (first != outcomes.end() && several) message = first->target.name + u8"：" + first->message;
    if (!message.empty() && message.back() == '\n') message.pop_back();
    Json root = StatusJson(cl.command, status, message);
    Json readers = Json::array();
    for (const ReaderOutcome& o : outcomes) readers.push_back(OutcomeJson(cl.command, o));
    root["readers"] = std::move(readers);
    root["summary"] = SummaryJson(outcomes);
    io.Out(DumpJson(root) + "\n");
  } else if (several) {
    io.Out(SummaryLine(outcomes));
  } else {
    const ReaderOutcome& o = outcomes[0];
    if (o.status != kExitOk)
      io.Err(o.target.name + u8"：" + o.message + "\n");
    else if (cl.command == Command::kRead && o.settings)
      io.Out(TerminalReport(*o.settings));
    else
      io.Out(o.message + "\n");
  }
  return status;
}

}  // namespace veltrane::cli
