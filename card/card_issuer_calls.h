// The two library calls the card operations make, behind an interface so the
// operations run against a scripted issuer in tests.
#pragma once

#include <cstdint>

#include "card/card_issuer_lib.h"

namespace veltrane {

class CardIssuerCalls {
 public:
  virtual ~CardIssuerCalls() = default;
  // Sends the command in the 248-byte block; 0 = carried out. A read writes
  // its result into the block.
  virtual int8_t WriteCardData(uint8_t* block) = 0;
  virtual void ControlBuzzer(int32_t outcome, int32_t times) = 0;
};

// The real issuer, through the process's binding.
class CardIssuerLibCalls final : public CardIssuerCalls {
 public:
  explicit CardIssuerLibCalls(const CCardIssuerLib& lib) : lib_(lib) {}
  int8_t WriteCardData(uint8_t* block) override { return lib_.WriteCardData(block); }
  void ControlBuzzer(int32_t outcome, int32_t times) override { lib_.ControlBuzzer(outcome, times); }

 private:
  const CCardIssuerLib& lib_;
};

}  // namespace veltrane
