/*
 * Runs the apply command. It loads the site file, then checks that no reader appears twice and
 * that the command-line TLS options are valid; any of these failing ends the run with a usage
 * status before any reader is contacted. It then runs every reader's plan at once and stores each
 * outcome by its index in the file. In text mode it prints one line per reader in file order, then
 * a summary; with --json it writes one object holding every reader, the counts and the overall
 * status.
 */
#include "cli/apply_command.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cli/json_envelope.h"
#include "cli/json_writer.h"
#include "cli/progress_line.h"
#include "cli/reader_batch.h"
#include "cli/reader_identity.h"
#include "cli/site_apply.h"
#include "cli/site_file.h"
#include "cli/tls_files.h"
#include "cli/trace_log.h"
#include "serial/port_list.h"

namespace veltrane::cli {

namespace {

// These words are both the JSON "result" values and the keys of the JSON summary; kFailed and any
// unlisted value give "failed".
const char* ResultWord(ApplyResult result) {
  switch (result) {
    case ApplyResult::kUnchanged: return "unchanged";
    case ApplyResult::kChanged: return "changed";
    case ApplyResult::kWouldChange: return "would-change";
    case ApplyResult::kFailed: break;
  }
  return "failed";
}

// The port alone, or the port followed by the name in full-width parentheses.
std::string ReaderLabel(const SiteReader& r) {
  return r.name.empty() ? r.port : r.port + u8"（" + r.name + u8"）";
}

std::string OutcomeLine(const SiteReader& r, const ApplyOutcome& o) {
  std::string message = o.message;
  // Newlines in the message become spaces so that each reader stays on one output line.
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::string line = ReaderLabel(r) + u8"：" + message;
  if (!o.changes.empty() && o.result != ApplyResult::kUnchanged) line += u8"：" + ChangesText(o.changes);
  return line + "\n";
}

// counts is indexed by the result's integer value, so every ApplyResult must lie in 0..3.
std::string SummaryLine(const std::vector<ApplyOutcome>& outcomes) {
  std::size_t counts[4] = {};
  for (const ApplyOutcome& o : outcomes) ++counts[static_cast<int>(o.result)];
  std::string text = u8"共 " + std::to_string(outcomes.size()) + u8" 台读卡器：";
  const std::pair<ApplyResult, const char*> parts[] = {
      {ApplyResult::kUnchanged, u8"无需更改"}, {ApplyResult::kChanged, u8"已更改"},
      {ApplyResult::kWouldChange, u8"需要更改"}, {ApplyResult::kFailed, u8"失败"}};
  bool first = true;
  for (const auto& [result, word] : parts) {
    const std::size_t n = counts[static_cast<int>(result)];
    // Zero counts are left out, except "failed" when nothing has been written yet: no readers
    // gives "共 0 台读卡器：失败 0", and three unchanged plus one failed gives "…：无需更改 3，失败 1".
    if (n == 0 && !(result == ApplyResult::kFailed && first)) continue;
    if (!first) text += u8"，";
    // The parentheses make the right-hand side a std::string, so the const char* word can be
    // appended to it.
    text += word + (" " + std::to_string(n));
    first = false;
  }
  return text + "\n";
}

// "name" appears only when the file gives one, and "changes" is always an array, possibly empty.
Json OutcomeJson(const SiteReader& r, const ApplyOutcome& o) {
  Json j = Json::object();
  j["port"] = r.port;
  if (!r.name.empty()) j["name"] = r.name;
  j["result"] = ResultWord(o.result);
  j["exit_status"] = static_cast<int>(o.status);
  j["message"] = o.message;
  Json changes = Json::array();
  for (const FieldChange& c : o.changes)
    changes.push_back(Json{{"field", c.field}, {"before", c.before}, {"after", c.after}});
  j["changes"] = std::move(changes);
  AddDeliveryJson(o.report, &j);
  return j;
}

// The status of the whole run: that of the first reader (in the file's
// order) that failed; else 7 when --check found changes to make; else 0.
ExitStatus OverallStatus(const std::vector<ApplyOutcome>& outcomes) {
  for (const ApplyOutcome& o : outcomes)
    if (o.result == ApplyResult::kFailed) return o.status;
  for (const ApplyOutcome& o : outcomes)
    if (o.result == ApplyResult::kWouldChange) return kExitChangesNeeded;
  return kExitOk;
}

// Pairs each reader's number with its URL in file order; the resolver decides when two differently
// written entries reach the same device, and FirstRepeat returns the indices of the earlier and
// the later entry.
std::optional<std::string> SameReaderTwice(const SiteFile& site, const PortResolver& resolver) {
  std::vector<ReaderName> names;
  names.reserve(site.readers.size());
  for (const SiteReader& r : site.readers) names.push_back({r.number, r.url});
  ReaderIdentifier identify(resolver);
  const auto repeat = identify.FirstRepeat(names);
  if (!repeat) return std::nullopt;
  const SiteReader& earlier = site.readers[repeat->first];
  const SiteReader& later = site.readers[repeat->second];
  return later.place + u8"：与 " + earlier.place + u8" 是同一个读卡器（" + later.port + u8" 即 " + earlier.port + u8"）";
}

}  // namespace

ExitStatus RunApplyCommand(const CommandLine& cl, const Streams& io) {
  SiteFile site;
  std::vector<std::string> errors;
  if (!LoadSiteFile(cl.siteFile, &site, &errors)) {
    std::string message;
    for (const std::string& e : errors) message += e + "\n";
    message += u8"文件有误，未发送任何数据。";
    return ReportFailure(cl.command, kExitUsage, message, io);
  }
  // Every reader's look-ups (who it is, what it opens) against one port map.
  const PortResolver resolver = PortDevicesOnce();
  // The file names each reader once as text; a reader under two names
  // (an alias and its URL, localhost and 127.0.0.1) is found here.
  if (const auto twice = SameReaderTwice(site, resolver)) {
    // A repeated reader counts as an error in the file, so the run stops with a usage status.
    return ReportFailure(cl.command, kExitUsage,
                         cl.siteFile + u8"：" + *twice + u8"\n文件有误，未发送任何数据。", io);
  }

  // --tls-ca and --tls-pin: the trust of the readers the file gives none.
  std::shared_ptr<const TlsTrust> lineTrust;
  std::string tlsError;
  // lineTrust stays empty when neither option is given.
  if (!MakeTlsTrust(cl.tlsCa, cl.tlsPin, "--tls-ca", "--tls-pin", &lineTrust, &tlsError))
    return ReportFailure(cl.command, kExitUsage, tlsError + u8"（未发送任何数据）", io);

  std::unique_ptr<TraceLog> trace;
  if (cl.trace) trace = std::make_unique<TraceLog>(io.err);
  const std::size_t total = site.readers.size();
  // The progress line is shown only for more than one reader, and never while tracing, because the
  // trace log also writes to io.err.
  ProgressLine progress(io.err, total > 1 && io.progress && !cl.trace, total);
  std::vector<ApplyOutcome> outcomes(total);
  std::vector<bool> done(total, false);
  // printed is the index of the next reader whose line is still due; count and failed feed the
  // progress line.
  std::size_t printed = 0, count = 0, failed = 0;

  // Every reader at once, as read and write do with several ports: the
  // network readers on the engine, local ones on a few threads.
  std::vector<ReaderRun> runs;
  runs.reserve(total);
  // A reader's own trust from the file takes precedence over the command-line trust.
  for (const SiteReader& r : site.readers) runs.push_back({ReaderTarget{r.number, r.port, r.url, r.trust ? r.trust : lineTrust}, ApplyPlan(r, cl.check)});
  RunReaderRuns(runs, trace.get(), io.interruption, resolver, [&](std::size_t i, const ReaderReport& report) {
    outcomes[i] = ApplyOutcomeOf(report);
    done[i] = true;
    ++count;
    if (outcomes[i].result == ApplyResult::kFailed) ++failed;
    if (!cl.json) {
      // In the file's order, each as soon as it and those before it are done.
      progress.Clear();
      while (printed < total && done[printed]) {
        io.Out(OutcomeLine(site.readers[printed], outcomes[printed]));
        ++printed;
      }
    }
    progress.Update(count, failed);
  });
  // Clears the last progress text so the summary or JSON is not mixed with it.
  progress.Clear();

  const ExitStatus status = OverallStatus(outcomes);
  std::string summaryLine = SummaryLine(outcomes);
  if (cl.json) {
    Json readers = Json::array();
    for (std::size_t i = 0; i < total; ++i) readers.push_back(OutcomeJson(site.readers[i], outcomes[i]));
    Json summary = {{"total", total}};
    for (const ApplyResult result :
         {ApplyResult::kUnchanged, ApplyResult::kChanged, ApplyResult::kWouldChange, ApplyResult::kFailed}) {
      // Counts each result by its own pass over all outcomes, giving all four keys even when a
      // count is zero.
      summary[ResultWord(result)] = std::count_if(outcomes.begin(), outcomes.end(),
                                                  [&](const ApplyOutcome& o) { return o.result == result; });
    }
    // The run's own message: the first failed reader's, else the summary.
    std::string message = summaryLine;
    // Removes the summary's trailing newline, which belongs only to text output.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    for (std::size_t i = 0; i < total; ++i) {
      if (outcomes[i].result == ApplyResult::kFailed) {
        message = ReaderLabel(site.readers[i]) + u8"：" + outcomes[i].message;
        break;
      }
    }
    Json root = StatusJson(cl.command, status, message);
    root["check"] = cl.check;
    root["readers"] = std::move(readers);
    root["summary"] = std::move(summary);
    io.Out(DumpJson(root) + "\n");
  } else {
    io.Out(summaryLine);
  }
  return status;
}

}  // namespace veltrane::cli
