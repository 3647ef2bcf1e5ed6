// Where the card issuer's library is loaded from.
#pragma once

#include <string>

namespace veltrane {

// The library beside the executable when it lies there, else the bare name
// for the platform's usual search. The executable's run path names its own
// directory already, but a dlopen made through an interposing library (the
// address sanitizer's, for one) loses it.
std::string LibraryBesideExecutable(const std::string& fileName);

}  // namespace veltrane
