/*
 * Answers one parsed request the way a reader would and then bends the finished reply to the
 * configured fault. Handle picks the reply: a write takes over the record unless the fault refuses
 * or forgets it, and any other request reads the held record back. Shape then changes only the
 * reply's bytes or its split point, so pacing, pauses and hang-ups are left to the code that sends
 * the SimReply.
 */
#include "tools/reader-sim/reader_device.h"

#include <array>

#include "device/frames.h"

namespace veltrane {

namespace {

// Line noise for the stray-bytes fault. Never the reply header 0x4E, so the
// noise cannot start a frame of its own.
constexpr std::array<uint8_t, 5> kNoise = {0x00, 0xFF, 0x55, 0xAA, 0x0D};

// A command byte that is not the settings command.
constexpr uint8_t kWrongCommand = kCommandSettings + 1;

}  // namespace

DeviceSettings FactorySettings() {
  DeviceSettings s;
  s[DeviceSettings::kWorkMode] = 0;
  s[DeviceSettings::kTriggerMode] = 1;
  s[DeviceSettings::kChannelCount] = 1;
  s[DeviceSettings::kChannels] = 1;
  s[DeviceSettings::kSensitivity] = 0;
  s[DeviceSettings::kWiegand] = 1;
  s[DeviceSettings::kRemote] = 1;
  s[DeviceSettings::kDelay] = 5;
  s.SetRadioAddr(kRadioAddress);
  s.SetPassword(57203);
  return s;
}

std::optional<SimReply> ReaderDevice::Handle(const ReaderRequest& request) {
  // Returns before the write branch, so a write sent to a deaf reader leaves settings_ as it was
  // and the caller sends nothing at all.
  if (fault_.mode == FaultMode::kNoAnswer) return std::nullopt;
  SimReply reply;
  if (request.kind == ReaderRequest::Kind::kWrite) {
    // Failure sends a failure acknowledgement and keeps the old record; forgetful sends a success
    // acknowledgement but also keeps it, so a later read still shows the old values.
    const bool refused = fault_.mode == FaultMode::kFailure;
    if (!refused && fault_.mode != FaultMode::kForgetful) settings_ = request.record;
    const Acknowledgement ack = BuildAcknowledgement(refused ? kResultFailure : kResultSuccess);
    reply.bytes.assign(ack.begin(), ack.end());
  } else {
    const SettingsReply frame = BuildSettingsReply(settings_);
    reply.bytes.assign(frame.begin(), frame.end());
  }
  Shape(reply);
  return reply;
}

// Works on a frame that is already sealed: its checksum is the byte at n - 2, computed over the n
// - 2 bytes before it.
void ReaderDevice::Shape(SimReply& reply) const {
  std::vector<uint8_t>& bytes = reply.bytes;
  const std::size_t n = bytes.size();
  switch (fault_.mode) {
    case FaultMode::kBadChecksum:
      // XOR with 0xFF always changes the byte, so the checksum is wrong whatever value it had.
      bytes[n - 2] ^= 0xFF;
      break;
    case FaultMode::kWrongCommand:
      bytes[kCommandAt] = kWrongCommand;
      // The checksum is computed again after the command byte changes, so the frame stays well
      // formed and only its command is wrong.
      bytes[n - 2] = FrameChecksum(bytes.data(), n - 2);
      break;
    case FaultMode::kStrayBytes: {
      std::vector<uint8_t> noisy;
      // The noise cycles through kNoise, so a count of 7 takes its five entries and then the first
      // two again.
      for (std::size_t i = 0; i < fault_.count; ++i) noisy.push_back(kNoise[i % kNoise.size()]);
      noisy.insert(noisy.end(), bytes.begin(), bytes.end());
      bytes.swap(noisy);
      break;
    }
    case FaultMode::kSplitReply:
      // Odd sizes round down, so a 21-byte frame pauses before byte 10.
      reply.splitAt = n / 2;
      reply.pause = fault_.pause;
      break;
    default:
      break;
  }
}

}  // namespace veltrane
