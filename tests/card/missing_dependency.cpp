// The dependency of needs_missing_dependency.dll, built where no search
// looks for it.
#include "card/card_issuer_abi.h"

extern "C" VELTRANE_EXPORT int MissingDependencyValue() { return 42; }
