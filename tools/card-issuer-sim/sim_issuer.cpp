/*
 * Carries out one issuer command on a SimState held in memory; the caller loads the state before
 * and saves it after. TakeScriptedResult first decides whether a queued code or a code from the
 * environment's script answers instead of the card. On a scripted 5, WriteCardData swaps in the
 * next stacked card. With no scripted code, WriteCardData sends the command to Init or Read on the
 * card. RecordBuzzer appends to a buzzer log that is kept to a fixed length.
 */
#include "tools/card-issuer-sim/sim_issuer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "card/card_param_block.h"

namespace veltrane::cardsim {

namespace {

constexpr int8_t kNoCard = 5;
constexpr int8_t kBadCommand = 9;

// The data bytes are little-endian pairs: d[0]=0x34 and d[1]=0x12 give radio address 0x1234. A
// wrong data length answers 9 and leaves the card unchanged.
int8_t Init(SimCard& card, const uint8_t* block) {
  if (block[CardParamBlock::kDataLength] != CardParamBlock::kInitDataSize) return kBadCommand;
  const uint8_t* d = block + CardParamBlock::kData;
  card.radio_addr = static_cast<uint16_t>(d[0] | (d[1] << 8));
  card.password = static_cast<uint16_t>(d[2] | (d[3] << 8));
  card.sensitivity = d[4];
  card.extra = d[5];
  card.initialised = true;
  return 0;
}

int8_t Read(const SimCard& card, uint8_t* block) {
  for (std::size_t i = 0; i < CardParamBlock::kCardNumberSize; ++i)
    block[CardParamBlock::kCardNumber + i] = static_cast<uint8_t>(card.number >> (24 - 8 * i));
  block[CardParamBlock::kVersion] = card.version;
  block[CardParamBlock::kCardSensitivity] = card.sensitivity;
  return 0;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

int TakeScriptedResult(SimState& state, const char* env_script) {
  // Queued codes always come before the environment's script.
  if (!state.queued_results.empty()) {
    const int code = state.queued_results.front();
    state.queued_results.pop_front();
    return code;
  }
  const std::string script = Trimmed(env_script);
  // env_pos is kept in the state file, so the script moves on across calls and processes. It
  // starts again only when the script's text changes.
  if (script != state.env_script) {
    // A new script (or none any more) starts from its beginning.
    state.env_script = script;
    state.env_pos = 0;
  }
  std::vector<int> codes;
  if (script.empty() || !ParseResultList(script, codes)) return 0;
  // The last code stays in force: script "5,0" answers 5, then 0, 0, and so on, because env_pos
  // stops at codes.size(). codes is never empty here, since a list that parsed has at least one
  // part.
  const std::size_t at = std::min(state.env_pos, codes.size() - 1);
  state.env_pos = std::min(state.env_pos + 1, codes.size());
  return codes[at];
}

int8_t WriteCardData(SimState& state, uint8_t* block, const char* env_script) {
  if (!block) return kBadCommand;
  const int scripted = TakeScriptedResult(state, env_script);
  // The card is swapped before the scripted 5 is returned, so the next call finds the new card on
  // the issuer.
  if (scripted == kNoCard && !state.next_cards.empty()) {
    // The card was lifted; the next one of the stack is put on.
    state.card = SimCard{};
    state.card.number = state.next_cards.front();
    state.next_cards.pop_front();
  }
  if (scripted != 0) return static_cast<int8_t>(scripted);
  if (!state.card.present) return kNoCard;
  switch (block[CardParamBlock::kCommand]) {
    case CARD_CMD_INIT: return Init(state.card, block);
    case CARD_CMD_READ: return Read(state.card, block);
    default: return kBadCommand;
  }
}

void RecordBuzzer(SimState& state, int32_t outcome, int32_t times) {
  state.buzzer_log.emplace_back(outcome, times);
  // Dropping the oldest entry keeps at most kBuzzerLogLimit of them.
  if (state.buzzer_log.size() > kBuzzerLogLimit) state.buzzer_log.erase(state.buzzer_log.begin());
}

}  // namespace veltrane::cardsim
