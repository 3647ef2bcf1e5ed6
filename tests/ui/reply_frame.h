// Reply frames the GUI tests send as the reader.
#pragma once

#include <cstdint>
#include <vector>

namespace veltrane::test {

// A reply frame from the reader: header, length, the fixed bytes, command
// 0x27, `payload` from frame byte 6, checksum and terminator.
std::vector<uint8_t> ReplyFrame(const std::vector<uint8_t>& payload);

}  // namespace veltrane::test
