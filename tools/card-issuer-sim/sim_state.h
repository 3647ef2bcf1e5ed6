// What the simulated card issuer remembers between calls and between runs:
// the one card lying on it, the result codes it has been told to answer and
// the buzzer calls it received. Kept as a small key=value text file so that
// the library and the command-line tool share it and a person can read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::cardsim {

struct SimCard {
  bool present = true;          // lying on the issuer
  uint32_t number = 0x12345678; // fixed per card; a read shows it
  uint8_t version = 1;
  bool initialised = false;
  uint16_t radio_addr = 0;      // the six bytes of the last init
  uint16_t password = 0;
  uint8_t sensitivity = 0x01;   // a new card: level "high", enhancement on
  uint8_t extra = 0;
};

struct SimState {
  SimCard card;
  // Codes answered by the next calls, one each, before anything else.
  std::deque<int> queued_results;
  // The result script taken from the environment and how far it has run.
  std::string env_script;
  std::size_t env_pos = 0;
  // The cards that come next, in order: when a scripted "no card" (5) is
  // answered, the card on the issuer was lifted and the first of these is
  // put on in its place, fresh. The stack a batch of cards works through.
  std::deque<uint32_t> next_cards;
  // (outcome, times) of every ControlBuzzer call, oldest first.
  std::vector<std::pair<int32_t, int32_t>> buzzer_log;
};

constexpr std::size_t kBuzzerLogLimit = 50;
constexpr std::size_t kNextCardsLimit = 1000;

// Environment variables the simulator reads.
inline constexpr char kStateEnv[] = "VELTRANE_CARD_SIM_STATE";
inline constexpr char kResultEnv[] = "VELTRANE_CARD_SIM_RESULT";
inline constexpr char kBellEnv[] = "VELTRANE_CARD_SIM_BELL";
// How the library itself misbehaves in WriteCardData, as a vendor's library
// might: "hang" never returns, "crash" ends the process, "chatter" prints
// to standard output before it answers; "beep-hang", "beep-crash" do the
// same in ControlBuzzer, after the card was written or read.
inline constexpr char kFaultEnv[] = "VELTRANE_CARD_SIM_FAULT";
// Without VELTRANE_CARD_SIM_STATE the file lives in the current directory:
// the tool's working directory, where its config.ini lives too.
inline constexpr char kDefaultStateFile[] = "card-issuer-sim.state";

std::string StatePath();

// Unknown keys and malformed values are skipped: a damaged file gives the
// defaults for what it no longer says, never a failure.
SimState ParseState(const std::string& text);
std::string FormatState(const SimState& state);

// A missing or unreadable file gives the defaults.
SimState LoadState(const std::string& path);
// Replaces the file as a whole (write aside, then rename); false on failure.
bool SaveState(const std::string& path, const SimState& state);

// An unsigned number in `base` (16 or 10) up to `max`, with no sign or
// blank in front: the state file's values and the command line's arguments.
bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long& out);

// A comma-separated list of result codes (-128..255), or false when the text
// is not one.
bool ParseResultList(const std::string& text, std::vector<int>& codes);

}  // namespace veltrane::cardsim
