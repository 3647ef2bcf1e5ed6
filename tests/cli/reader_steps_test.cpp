// The one reader job: what read, write, write --verify and apply send, and
// how a stop request at each step ends the reader. The reader is played: a
// record it holds, writes it keeps (or forgets), and a stop request tripped
// by the step it is asked at, as Ctrl-C during that transaction would.
#include "cli/reader_steps.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/interruption.h"
#include "cli/settings_edit.h"

namespace veltrane::cli {
namespace {

enum class Trip { kNever, kBeforeOpen, kOpen, kRead, kWrite, kReadBack };

class PlayedReader final : public ReaderChannel {
 public:
  PlayedReader(Interruption& stop, Trip trip) : stop_(stop), trip_(trip) {
    record_[DeviceSettings::kTriggerMode] = 1;
    record_.SetPassword(1234);
    std::string error;
    EXPECT_TRUE(ApplyEdits({}, &record_, &error)) << error;  // the system's radio address
  }

  bool Open(std::string* error) override {
    if (Tripped(Trip::kOpen)) return false;
    if (!opens_) *error = u8"串口已被占用";
    return opens_;
  }
  TransactionResult Read() override {
    calls_.push_back(writes_ == 0 ? "read" : "read-back");
    if (Tripped(writes_ == 0 ? Trip::kRead : Trip::kReadBack) || deaf_) return {};
    TransactionResult r;
    r.kind = Reply::Kind::kSettings;
    r.record = record_;
    return r;
  }
  TransactionResult Write(const DeviceSettings& record) override {
    calls_.push_back("write");
    ++writes_;
    if (Tripped(Trip::kWrite)) return {};
    if (!forgetful_) record_ = record;
    TransactionResult r;
    r.kind = Reply::Kind::kAckOk;
    return r;
  }
  std::optional<std::string> LineFailure() const override { return std::nullopt; }
  void Abandon() override { abandoned_ = true; }

  DeviceSettings record_;
  bool opens_ = true;
  bool forgetful_ = false;
  bool deaf_ = false;
  bool abandoned_ = false;
  int writes_ = 0;
  std::vector<std::string> calls_;

 private:
  // A stop request in the middle of this step: the subscription abandons
  // the transaction, which then ends without an answer.
  bool Tripped(Trip step) {
    if (step != trip_) return false;
    stop_.Request();
    EXPECT_TRUE(abandoned_) << "a stop request must abandon the transaction in progress";
    return true;
  }
  Interruption& stop_;
  Trip trip_;
};

// The plans of the commands, with --delay 3 (the played reader holds
// another delay) unless the name says the edits change nothing.
ReaderPlan Plan(const std::string& name) {
  ReaderPlan plan;
  if (name != "write-same" && name != "apply-same") plan.edits[FieldId::kDelay].emplace(3L);
  if (name == "read") return plan;
  if (name.rfind("apply", 0) == 0) {
    plan.writes = ReaderPlan::Writes::kWhenDifferent;
    plan.readBack = true;
    plan.check = name == "apply-check";
    return plan;
  }
  plan.writes = ReaderPlan::Writes::kAlways;
  plan.readBack = name == "write-verify";
  return plan;
}

struct PlayedRun {
  ReaderReport report;
  std::vector<std::string> calls;
};

PlayedRun RunPlayed(const std::string& plan, Trip trip, void (*setUp)(PlayedReader&) = nullptr) {
  Interruption stop;
  PlayedReader reader(stop, trip);
  if (setUp) setUp(reader);
  if (trip == Trip::kBeforeOpen) stop.Request();
  PlayedRun run{RunReaderSteps(Plan(plan), reader, &stop), reader.calls_};
  return run;
}

std::string Joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& c : calls) text += (text.empty() ? "" : " ") + c;
  return text;
}

TEST(ReaderStepsTest, EachCommandSendsWhatItShould) {
  const struct {
    std::string plan;
    std::string calls;
    ExitStatus status;
    std::string text;
    void (*setUp)(PlayedReader&);
  } cases[] = {
      {"read", "read", kExitOk, u8"读取成功", nullptr},
      // write writes even when the reader already holds the record.
      {"write-same", "read write", kExitOk, u8"设置成功", nullptr},
      {"write", "read write", kExitOk, u8"设置成功", nullptr},
      {"write-verify", "read write read-back", kExitOk, u8"设置成功，已校验", nullptr},
      {"apply-same", "read", kExitOk, u8"无需更改", nullptr},
      {"apply-check", "read", kExitChangesNeeded, u8"需要更改", nullptr},
      {"apply", "read write read-back", kExitOk, u8"已更改", nullptr},
      {"apply", "read write read-back", kExitRefused, u8"校验失败：读回的设置与写入的不同",
       [](PlayedReader& r) { r.forgetful_ = true; }},
      {"write-verify", "read write read-back", kExitRefused, u8"校验失败：读回的设置与写入的不同",
       [](PlayedReader& r) { r.forgetful_ = true; }},
      {"apply", "read", kExitNoAnswer, u8"设备无应答", [](PlayedReader& r) { r.deaf_ = true; }},
      {"write", "", kExitPortError, u8"串口已被占用", [](PlayedReader& r) { r.opens_ = false; }},
      // A reader that holds password 0: the edits make a record the window
      // would refuse, so nothing goes out.
      {"apply", "read", kExitUsage, "", [](PlayedReader& r) { r.record_.SetPassword(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan + " " + c.text);
    const PlayedRun run = RunPlayed(c.plan, Trip::kNever, c.setUp);
    EXPECT_EQ(Joined(run.calls), c.calls);
    EXPECT_EQ(ReportStatus(run.report), c.status);
    if (!c.text.empty()) {
      EXPECT_EQ(ReportText(run.report), c.text);
    }
    if (c.status == kExitUsage) {
      EXPECT_NE(ReportText(run.report).find(u8"（未发送任何数据）"), std::string::npos) << ReportText(run.report);
    }
  }
}

// Ctrl-C at every step of every command that writes: status 8, nothing sent
// after the stop, and the report says how far the settings got.
TEST(ReaderStepsTest, AStopAtAnyStepEndsTheReaderAndSaysHowFarTheSettingsGot) {
  const struct {
    std::string plan;
    Trip trip;
    std::string calls;
    ReaderStep step;
    bool sent, acknowledged;
    std::string text;
  } cases[] = {
      {"write", Trip::kBeforeOpen, "", ReaderStep::kOpen, false, false, u8"已中断"},
      {"write", Trip::kOpen, "", ReaderStep::kOpen, false, false, u8"已中断"},
      {"write", Trip::kRead, "read", ReaderStep::kRead, false, false, u8"已中断"},
      {"write", Trip::kWrite, "read write", ReaderStep::kWrite, true, false, u8"已中断（设置已发送，未等到应答）"},
      {"write-verify", Trip::kRead, "read", ReaderStep::kRead, false, false, u8"已中断"},
      {"write-verify", Trip::kWrite, "read write", ReaderStep::kWrite, true, false,
       u8"已中断（设置已发送，未等到应答）"},
      {"write-verify", Trip::kReadBack, "read write read-back", ReaderStep::kReadBack, true, true,
       u8"已中断（设置已写入并得到应答，未读回校验）"},
      {"apply", Trip::kBeforeOpen, "", ReaderStep::kOpen, false, false, u8"已中断"},
      {"apply", Trip::kOpen, "", ReaderStep::kOpen, false, false, u8"已中断"},
      {"apply", Trip::kRead, "read", ReaderStep::kRead, false, false, u8"已中断"},
      {"apply", Trip::kWrite, "read write", ReaderStep::kWrite, true, false, u8"已中断（设置已发送，未等到应答）"},
      {"apply", Trip::kReadBack, "read write read-back", ReaderStep::kReadBack, true, true,
       u8"已中断（设置已写入并得到应答，未读回校验）"},
      {"apply-check", Trip::kRead, "read", ReaderStep::kRead, false, false, u8"已中断"},
      {"read", Trip::kRead, "read", ReaderStep::kRead, false, false, u8"已中断"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan + " stopped at step " + std::to_string(static_cast<int>(c.trip)));
    const PlayedRun run = RunPlayed(c.plan, c.trip);
    EXPECT_EQ(run.report.end, ReaderEnd::kInterrupted);
    EXPECT_EQ(ReportStatus(run.report), kExitInterrupted);
    EXPECT_EQ(Joined(run.calls), c.calls);
    EXPECT_EQ(run.report.step, c.step);
    EXPECT_EQ(run.report.sent, c.sent);
    EXPECT_EQ(run.report.acknowledged, c.acknowledged);
    EXPECT_FALSE(run.report.verified);
    EXPECT_EQ(ReportText(run.report), c.text);
  }
}

}  // namespace
}  // namespace veltrane::cli
