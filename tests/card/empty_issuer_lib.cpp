// A DLL that loads but exports none of the card issuer's six names.
#include "card/card_issuer_abi.h"

extern "C" VELTRANE_EXPORT int SomethingElse() { return 0; }
