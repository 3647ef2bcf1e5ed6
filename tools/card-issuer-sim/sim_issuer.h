// The simulated issuer's behaviour, apart from where its state is kept.
#pragma once

#include <cstdint>

#include "tools/card-issuer-sim/sim_state.h"

namespace veltrane::cardsim {

// The result code the next command is told to answer: first the queue, then
// the environment's script (`env_script`, may be null; consumed one code per
// call, its last code staying in force), else 0. 0 means "carry the command
// out".
int TakeScriptedResult(SimState& state, const char* env_script);

// Carries out one WriteCardData call on `block` (248 bytes, may be null).
// CARD_CMD_INIT stores the six data bytes on the card, CARD_CMD_READ fills in
// the card number, version and sensitivity byte. No card gives 5, a malformed
// command 9.
int8_t WriteCardData(SimState& state, uint8_t* block, const char* env_script);

void RecordBuzzer(SimState& state, int32_t outcome, int32_t times);

}  // namespace veltrane::cardsim
