// A simulated reader on a pseudo-terminal: the tool opens the slave side as
// its serial port, the simulator serves the master side on a thread of its
// own, answering requests as ReaderDevice decides and sending the answers at
// the pace of a 38400-baud line. Usable in-process by tests and benchmarks,
// and by the veltrane-reader-sim program.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "common/line_byte_time.h"
#include "device/device_settings.h"
#include "tools/reader-sim/fault_mode.h"
#include "tools/reader-sim/reader_device.h"

namespace veltrane {

struct ReaderSimulatorOptions {
  DeviceSettings settings = FactorySettings();
  FaultSetting fault;
  // Send at line rate. Off, replies go out in one write.
  bool paced = true;
  // Paced, bytes go out this many at a time, each piece as soon as its last
  // byte has crossed the line, as a UART's FIFO or a USB adapter hands them
  // on: never sooner than the line carries them, with fewer writes. A reply
  // with a fault (a pause, an unplug) goes byte by byte.
  std::size_t piece = 1;
  // Called on the simulator's thread with each accepted request frame,
  // before it is answered.
  std::function<void(const std::vector<uint8_t>& frame)> onRequest;
};

class ReaderSimulator {
 public:
  explicit ReaderSimulator(ReaderSimulatorOptions options = {});
  ~ReaderSimulator();
  ReaderSimulator(const ReaderSimulator&) = delete;
  ReaderSimulator& operator=(const ReaderSimulator&) = delete;

  // Creates the pseudo-terminal pair (raw, 38400 8N1). On failure returns
  // false with the reason in *error.
  bool Open(std::string* error);
  // Starts answering on the simulator's thread; after Open only.
  void Serve();
  // Open and Serve.
  bool Start(std::string* error);
  // Stops the thread (interrupting a reply in progress) and closes the pty.
  void Stop();

  // The device the tool opens, e.g. /dev/pts/4.
  const std::string& SlavePath() const { return slave_path_; }

  DeviceSettings Settings() const;
  std::size_t RequestCount() const;
  std::size_t BytesSent() const;
  bool HungUp() const;
  // Waits until serving has ended: by a hang-up, a failed line or Stop().
  // True when it has.
  bool WaitFinished(std::chrono::milliseconds timeout);

 private:
  void Run();
  // Sends one reply; false when serving must end.
  bool Send(const SimReply& reply);
  bool WriteBytes(const uint8_t* bytes, std::size_t count);
  // Sleeps until the deadline unless stopped first; false when stopped.
  bool SleepUntil(std::chrono::steady_clock::time_point deadline);
  bool StopRequested();
  void HangUp();
  void Finish();

  ReaderSimulatorOptions options_;
  ReaderDevice device_;
  UniqueFd master_;
  UniqueFd slave_;  // held so the master never sees a hang-up between clients
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  // Set by Stop() before it writes the wake-up pipe: looked at after every
  // byte's sleep without a system call.
  std::atomic<bool> stopping_{false};
  std::string slave_path_;
  std::thread thread_;
  std::chrono::steady_clock::time_point next_byte_{};

  mutable std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  bool hung_up_ = false;
  std::size_t requests_ = 0;
  std::size_t bytes_sent_ = 0;
  DeviceSettings settings_;
};

}  // namespace veltrane
