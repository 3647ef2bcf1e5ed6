// Bytes as people read them in traces and logs: "21 09 FF".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrane {

// Upper-case hex, one blank between bytes; "" for no bytes.
std::string FormatHex(const uint8_t* bytes, std::size_t count);

}  // namespace veltrane
