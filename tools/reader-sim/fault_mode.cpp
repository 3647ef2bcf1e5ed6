/*
 * Maps fault modes to their command-line names and parses "name" or "name:N" into a FaultSetting.
 * Only stray, split and hangup take an argument; without one they get their default. For split the
 * number becomes a pause in milliseconds, and for the other two it goes into count.
 */
#include "tools/reader-sim/fault_mode.h"

#include <array>
#include <utility>

#include "common/decimal.h"

namespace veltrane {

namespace {

struct ModeName {
  FaultMode mode;
  const char* name;
};

// FaultName and ParseFault both search this table, so a mode added here gets its name in both
// directions.
constexpr std::array<ModeName, 9> kModes = {{
    {FaultMode::kNone, "none"},
    {FaultMode::kNoAnswer, "no-answer"},
    {FaultMode::kBadChecksum, "bad-checksum"},
    {FaultMode::kStrayBytes, "stray"},
    {FaultMode::kSplitReply, "split"},
    {FaultMode::kWrongCommand, "wrong-command"},
    {FaultMode::kFailure, "failure"},
    {FaultMode::kHangUp, "hangup"},
    {FaultMode::kForgetful, "forgetful"},
}};

// Used when stray, split or hangup is given without ":N".
constexpr std::size_t kDefaultStrayCount = 3;
constexpr std::size_t kDefaultSplitPauseMs = 100;
constexpr std::size_t kDefaultHangUpAfter = 5;
// Large enough for any test, small enough that nothing overflows.
constexpr int kMaxArgument = 1000000;

// Any other mode given ":N" makes ParseFault fail.
bool TakesArgument(FaultMode mode) {
  return mode == FaultMode::kStrayBytes || mode == FaultMode::kSplitReply ||
         mode == FaultMode::kHangUp;
}

// Empty when ParseDigits rejects the text or the value is above kMaxArgument.
std::optional<std::size_t> ParseCount(const std::string& text) {
  const std::optional<int> value = ParseDigits(text, kMaxArgument);
  if (!value) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

}  // namespace

const char* FaultName(FaultMode mode) {
  for (const ModeName& entry : kModes) {
    if (entry.mode == mode) return entry.name;
  }
  // A mode missing from kModes is shown as "?".
  return "?";
}

std::optional<FaultSetting> ParseFault(const std::string& text) {
  const auto colon = text.find(':');
  // With no colon, find gives npos and the whole text is the name.
  const std::string name = text.substr(0, colon);
  for (const ModeName& entry : kModes) {
    if (name != entry.name) continue;
    FaultSetting setting;
    setting.mode = entry.mode;
    std::size_t argument = 0;
    switch (entry.mode) {
      case FaultMode::kStrayBytes: argument = kDefaultStrayCount; break;
      case FaultMode::kSplitReply: argument = kDefaultSplitPauseMs; break;
      case FaultMode::kHangUp: argument = kDefaultHangUpAfter; break;
      default: break;
    }
    // "split:250" sets a 250 ms pause; "none:1" fails, because none takes no argument.
    if (colon != std::string::npos) {
      if (!TakesArgument(entry.mode)) return std::nullopt;
      const auto parsed = ParseCount(text.substr(colon + 1));
      if (!parsed) return std::nullopt;
      argument = *parsed;
    }
    if (entry.mode == FaultMode::kSplitReply) {
      setting.pause = std::chrono::milliseconds(argument);
    } else {
      setting.count = argument;
    }
    return setting;
  }
  // No mode has this name.
  return std::nullopt;
}

}  // namespace veltrane
