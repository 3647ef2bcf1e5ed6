// A DLL that imports from another DLL which the tests keep out of every
// search path: it is there, but the loader cannot complete it.
#include "card/card_issuer_abi.h"

extern "C" int MissingDependencyValue();

extern "C" VELTRANE_EXPORT int NeedsMissingDependency() { return MissingDependencyValue(); }
