#include <string>

#include "card/card_issuer_lib.h"

namespace veltrane {

// The Windows half of the binding already words the loader's error code in
// Chinese, with the number as the detail (see dynlib_win32.cpp).
std::string LoaderCauseText(const std::string& loader_text) { return loader_text; }

}  // namespace veltrane
