// The far end of a pseudo-terminal, standing in for the reader on the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::test {

class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The device path the port under test opens.
  const std::string& DevicePath() const { return path_; }
  // Reads what the port wrote: exactly `count` bytes, or fewer when `timeout`
  // passes first. Lets wx run meanwhile.
  std::vector<uint8_t> Read(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void Write(const std::vector<uint8_t>& bytes);

 private:
  int master_ = -1;
  std::string path_;
};

// A reply frame from the reader: header, length, the fixed bytes, command
// 0x27, `payload` from frame byte 6, checksum and terminator.
std::vector<uint8_t> ReplyFrame(const std::vector<uint8_t>& payload);

}  // namespace veltrane::test
