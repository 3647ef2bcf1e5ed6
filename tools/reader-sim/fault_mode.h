// The ways the simulated reader can misbehave, for tests of the tool's
// reception: each one imitates a fault seen on real lines or devices.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace veltrane {

enum class FaultMode {
  kNone,
  kNoAnswer,      // a deaf reader: requests are ignored, settings unchanged
  kBadChecksum,   // the reply's checksum byte is wrong
  kStrayBytes,    // `count` noise bytes (never 0x4E) before the reply
  kSplitReply,    // the reply stops halfway for `pause`, then goes on
  kWrongCommand,  // a well-formed reply whose command byte is 0x28
  kFailure,       // writes are refused: acknowledgement with result 1
  kHangUp,        // the line is unplugged after `count` bytes sent in total
  kForgetful,     // writes are acknowledged as done, but the settings stay
};

struct FaultSetting {
  FaultMode mode = FaultMode::kNone;
  std::size_t count = 0;
  std::chrono::milliseconds pause{0};
};

// "none", "no-answer", "bad-checksum", "stray[:N]" (default 3),
// "split[:MS]" (default 100), "wrong-command", "failure", "hangup[:N]"
// (default 5), "forgetful"; nullopt for anything else.
std::optional<FaultSetting> ParseFault(const std::string& text);

// The mode's name as ParseFault reads it.
const char* FaultName(FaultMode mode);

}  // namespace veltrane
