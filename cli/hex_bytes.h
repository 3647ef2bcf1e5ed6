// Bytes as people read them in a trace: "21 09 FF".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrane::cli {

// Upper-case hex, one blank between bytes.
std::string HexBytes(const uint8_t* bytes, std::size_t count);

}  // namespace veltrane::cli
