// The reader's whole configuration: 16 bytes, exchanged as they stand in the
// write request and in the reader's settings reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veltrane {

// The system's fixed radio address; on the wire and on cards as E8 72.
constexpr uint16_t kRadioAddress = 0x72E8;

struct DeviceSettings {
  // Byte offsets of the fields.
  enum Field : std::size_t {
    kWorkMode = 0,       // 0 read number, 1 read content, 0xFF none selected
    kTriggerMode = 1,    // 0 key, 1 automatic, 0xFF none selected
    kChannelCount = 2,   // valid entries in Channels, 0..3
    kChannels = 3,       // three slots, channel numbers packed from here
    kKeepAlive = 6,      // 1 blocks repeated responses to one card
    kCardSync = 7,       // 1 card-number sync on
    kSensitivity = 8,    // bits 0-1 level (0 highest), bit 2 enhancement off
    kWiegand = 9,        // 1 Wiegand 26, 2 Wiegand 34, 0 none
    kRemote = 10,        // 1 remote control on
    kDelay = 11,         // output delay in seconds, 0 output off
    kRadioAddr = 12,     // 16-bit little-endian
    kPassword = 14,      // 16-bit little-endian
  };
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kChannelSlots = 3;

  std::array<uint8_t, kSize> bytes{};

  uint8_t& operator[](std::size_t i) { return bytes[i]; }
  uint8_t operator[](std::size_t i) const { return bytes[i]; }

  uint16_t Word(std::size_t at) const {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void SetWord(std::size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  uint16_t RadioAddr() const { return Word(kRadioAddr); }
  void SetRadioAddr(uint16_t v) { SetWord(kRadioAddr, v); }
  uint16_t Password() const { return Word(kPassword); }
  void SetPassword(uint16_t v) { SetWord(kPassword, v); }

  bool operator==(const DeviceSettings& o) const { return bytes == o.bytes; }
  bool operator!=(const DeviceSettings& o) const { return bytes != o.bytes; }
};

static_assert(sizeof(DeviceSettings) == DeviceSettings::kSize, "the record is exactly 16 bytes");

}  // namespace veltrane
