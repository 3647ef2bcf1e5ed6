/*
 * Turns a job into the plan of steps and a finished report into an outcome. RunReaderJob also runs
 * one target end to end, with its own trace and link.
 */
#include "cli/reader_job.h"

#include <memory>

#include "cli/reader_link.h"
#include "cli/trace_log.h"

namespace veltrane::cli {

ReaderPlan PlanOf(const ReaderJob& job) {
  ReaderPlan plan;
  // Only a write command sends a record; every other command only reads, and readBack needs both
  // write and verify.
  plan.writes = job.command == Command::kWrite ? ReaderPlan::Writes::kAlways : ReaderPlan::Writes::kNever;
  plan.readBack = job.command == Command::kWrite && job.verify;
  plan.edits = job.edits;
  plan.base = job.base;
  return plan;
}

ReaderOutcome OutcomeOf(const ReaderJob& job, const ReaderTarget& target, ReaderReport report) {
  ReaderOutcome outcome;
  outcome.target = target;
  outcome.status = ReportStatus(report);
  outcome.message = ReportText(report);
  // A read shows the record found; a write shows the record meant for sending (report.wanted),
  // which is empty when the steps ended before the edits were applied.
  outcome.settings = job.command == Command::kRead ? report.before : report.wanted;
  outcome.report = std::move(report);
  return outcome;
}

ReaderOutcome RunReaderJob(const ReaderJob& job, const ReaderTarget& target) {
  std::unique_ptr<ReaderTrace> trace;
  if (job.trace) trace = std::make_unique<ReaderTrace>(*job.trace, target.name);
  ReaderLink link(trace.get(), job.resolver, target.number, target.url);
  return OutcomeOf(job, target, RunReaderSteps(PlanOf(job), link, job.interruption));
}

}  // namespace veltrane::cli
