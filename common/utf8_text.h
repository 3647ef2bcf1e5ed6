// Text for people from bytes that should be UTF-8 but need not be: a Linux
// file name is any bytes but '/' and NUL, and the toolkit turns a string
// holding one invalid byte into an empty one, taking the valid rest with it.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// `bytes` with every byte that does not belong to a well-formed UTF-8
// sequence (stray continuation bytes, truncated or overlong sequences,
// surrogates, code points above U+10FFFF) replaced by U+FFFD, the
// replacement character, one per byte. Valid UTF-8 comes back unchanged.
std::string ValidUtf8(std::string_view bytes);

}  // namespace veltrane
