// The one parameter block through which every card command travels: the
// caller writes the command, the library writes a read's result into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veltrane {

constexpr uint8_t CARD_CMD_INIT = 0x81;  // write radio address, password, sensitivity
constexpr uint8_t CARD_CMD_READ = 0x82;  // read number, version, sensitivity

struct CardParamBlock {
  // Byte offsets. Everything not named here belongs to the library.
  enum Offset : std::size_t {
    kCommand = 0,
    kData = 1,              // command data, kDataLength bytes
    kDataLength = 121,
    kCardNumber = 129,      // 4 bytes, most significant first (read result)
    kVersion = 134,         // read result
    kCardSensitivity = 139, // read result
  };
  static constexpr std::size_t kSize = 248;
  static constexpr std::size_t kCardNumberSize = 4;
  static constexpr uint8_t kInitDataSize = 6;

  std::array<uint8_t, kSize> bytes{};

  uint8_t& operator[](std::size_t i) { return bytes[i]; }
  uint8_t operator[](std::size_t i) const { return bytes[i]; }
  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
};

static_assert(sizeof(CardParamBlock) == CardParamBlock::kSize, "the block is exactly 248 bytes");

// Bits of the sensitivity byte a card carries (init data byte 5, read result
// byte 139): bit 0 always set when written, bits 1-2 the level code, bit 3 set
// when the enhancement is off.
constexpr uint8_t kCardSensitivityWrittenBit = 0x01;
constexpr uint8_t kCardEnhancementOffBit = 0x08;
inline uint8_t CardSensitivityLevel(uint8_t card_byte) { return (card_byte >> 1) & 3; }

}  // namespace veltrane
