// A card-issuer library for the binding tests: exports the six names (or,
// built with FAKE_ISSUER_WITHOUT_CARD_GET_NUMBER, all but Card_GetNumber; with
// FAKE_ISSUER_UNRESOLVED, one that needs a symbol nothing defines) and
// answers the result codes a test scripts through the FakeIssuer_ controls.
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "card/card_issuer_abi.h"
#include "card/card_param_block.h"

namespace {

struct Fake {
  std::deque<int32_t> results;
  uint8_t number[4] = {0x12, 0x34, 0x56, 0x78};
  uint8_t version = 3;
  uint8_t sensitivity = 0x05;
  uint8_t last_block[veltrane::CardParamBlock::kSize] = {};
  int32_t calls = 0;
  std::vector<std::pair<int32_t, int32_t>> buzzer;
};

Fake& State() {
  static Fake fake;
  return fake;
}

}  // namespace

extern "C" {

// Declared wider than the binding's 8-bit shape on purpose: the caller must
// look only at the low 8 bits of what comes back.
VELTRANE_EXPORT int32_t VELTRANE_CDECL WriteCardData(uint8_t* block) {
  Fake& f = State();
  ++f.calls;
  std::memcpy(f.last_block, block, sizeof f.last_block);
  int32_t result = 0;
  if (!f.results.empty()) {
    result = f.results.front();
    f.results.pop_front();
  }
  if ((result & 0xFF) == 0 && block[0] == veltrane::CARD_CMD_READ) {
    std::memcpy(block + veltrane::CardParamBlock::kCardNumber, f.number, 4);
    block[veltrane::CardParamBlock::kVersion] = f.version;
    block[veltrane::CardParamBlock::kCardSensitivity] = f.sensitivity;
  }
  return result;
}

VELTRANE_EXPORT void VELTRANE_STDCALL ControlBuzzer(int32_t outcome, int32_t times) {
  State().buzzer.emplace_back(outcome, times);
}

#ifdef FAKE_ISSUER_UNRESOLVED
// Defined nowhere: a loader that binds at once refuses the library.
extern "C" void FakeIssuer_DefinedNowhere();
VELTRANE_EXPORT void Check_Device() { FakeIssuer_DefinedNowhere(); }
#else
VELTRANE_EXPORT void Check_Device() {}
#endif
VELTRANE_EXPORT void Reader_Write() {}
VELTRANE_EXPORT void ReadCardData() {}
#ifndef FAKE_ISSUER_WITHOUT_CARD_GET_NUMBER
VELTRANE_EXPORT void Card_GetNumber() {}
#endif

// Test controls.
VELTRANE_EXPORT void FakeIssuer_Script(const int32_t* results, int32_t count) {
  State().results.assign(results, results + count);
}
VELTRANE_EXPORT int32_t FakeIssuer_Calls() { return State().calls; }
VELTRANE_EXPORT void FakeIssuer_LastBlock(uint8_t* out) {
  std::memcpy(out, State().last_block, sizeof State().last_block);
}
VELTRANE_EXPORT int32_t FakeIssuer_Buzzer(int32_t* out, int32_t max_pairs) {
  const auto& log = State().buzzer;
  int32_t n = 0;
  for (; n < max_pairs && static_cast<std::size_t>(n) < log.size(); ++n) {
    out[2 * n] = log[n].first;
    out[2 * n + 1] = log[n].second;
  }
  return n;
}

}  // extern "C"
