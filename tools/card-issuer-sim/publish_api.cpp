// The exports of the stand-in card-issuer library. Every call loads the state
// file, acts on it and writes it back, so the command-line tool can change
// the card between two calls and a later run of the tool finds the card as
// the last one left it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "card/card_issuer_abi.h"
#include "card/card_param_block.h"
#include "tools/card-issuer-sim/sim_issuer.h"
#include "tools/card-issuer-sim/sim_state.h"

namespace sim = veltrane::cardsim;

namespace {

bool BellWanted() {
  const char* bell = std::getenv(sim::kBellEnv);
  return bell && *bell && std::strcmp(bell, "0") != 0;
}

// The fault asked for, in WriteCardData (`call` "") or in ControlBuzzer
// (`call` "beep-": after a card was written or read).
void Misbehave(const std::string& call = "") {
  const char* env = std::getenv(sim::kFaultEnv);
  if (!env || std::strncmp(env, call.c_str(), call.size()) != 0) return;
  const char* fault = env + call.size();
  if (call.empty() && std::strncmp(env, "beep-", 5) == 0) return;
  if (std::strcmp(fault, "hang") == 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (std::strcmp(fault, "crash") == 0) std::abort();
  if (std::strcmp(fault, "chatter") == 0) {
    std::fputs("PublishAPI: debug output\n", stdout);
    std::fflush(stdout);
  }
}

int8_t RunCommand(uint8_t* block) {
  Misbehave();
  const std::string path = sim::StatePath();
  sim::SimState state = sim::LoadState(path);
  const int8_t code = sim::WriteCardData(state, block, std::getenv(sim::kResultEnv));
  // A state file that cannot be written loses the change, not the answer.
  sim::SaveState(path, state);
  return code;
}

}  // namespace

extern "C" {

VELTRANE_EXPORT int8_t VELTRANE_CDECL WriteCardData(uint8_t* block) { return RunCommand(block); }

VELTRANE_EXPORT void VELTRANE_STDCALL ControlBuzzer(int32_t outcome, int32_t times) {
  Misbehave("beep-");
  const std::string path = sim::StatePath();
  sim::SimState state = sim::LoadState(path);
  sim::RecordBuzzer(state, outcome, times);
  sim::SaveState(path, state);
  if (BellWanted()) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

// The tool never calls the four below; they answer in the same terms so the
// library stays usable on its own.

// 0 when the issuer answers.
VELTRANE_EXPORT int8_t VELTRANE_CDECL Check_Device() { return 0; }

// Raw frames to the issuer are not simulated.
VELTRANE_EXPORT int8_t VELTRANE_CDECL Reader_Write(uint8_t*) { return 9; }

// Reads the card into a parameter block, as CARD_CMD_READ does.
VELTRANE_EXPORT int8_t VELTRANE_CDECL ReadCardData(uint8_t* block) {
  if (!block) return 9;
  block[veltrane::CardParamBlock::kCommand] = veltrane::CARD_CMD_READ;
  return RunCommand(block);
}

// The four card-number bytes, most significant first.
VELTRANE_EXPORT int8_t VELTRANE_CDECL Card_GetNumber(uint8_t* number) {
  if (!number) return 9;
  veltrane::CardParamBlock block;
  block[veltrane::CardParamBlock::kCommand] = veltrane::CARD_CMD_READ;
  const int8_t code = RunCommand(block.data());
  if (code == 0)
    std::memcpy(number, block.data() + veltrane::CardParamBlock::kCardNumber,
                veltrane::CardParamBlock::kCardNumberSize);
  return code;
}

}  // extern "C"
