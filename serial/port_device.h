// The platform half of the serial port: one device handle plus the shutdown
// and write signals the event thread waits on. CSerialPort holds the logic
// (threads, locking, notifications, failure boxes) and calls only this, so
// the same logic runs over POSIX ttys and Win32 overlapped I/O. Each platform
// file supplies CreatePortDevice().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serial/port_cause.h"

namespace veltrane {

// The one monitored event, "a character was received", with the value the
// Win32 comm mask uses for it.
constexpr uint32_t kEventRxChar = 0x0001;

// A platform call that failed: the step's name as the failure box shows it,
// and why (with the system's error code, when a system call failed).
struct PortFailure {
  std::string operation;
  PortError error;
  // A write the device did not complete within the write timeouts (on
  // Windows; the line never drained): the window says nothing about it, as
  // about any write's completion; the command-line tool reports a port error.
  bool writeStalled = false;
};

// The step of a port's work a failure came from, as a value for the faces
// that word it themselves; the operation's name above is the window's.
enum class PortStep { kSetUp, kRead, kWrite, kWait, kThread };
PortStep StepOf(const PortFailure& failure);

enum class PortWake {
  kShutdown,  // the shutdown signal is set
  kReceived,  // the device has bytes, or has hung up
  kWrite,     // a write was requested
  kFailed,    // the wait itself failed (already reported)
  kIdle,      // the wait ended with nothing to do (a poll, an empty event)
};

struct PortWakeResult {
  PortWake what = PortWake::kFailed;
  // With kReceived: the device reported hang-up or error, and what to tell
  // the user about it.
  std::optional<PortFailure> hangUp;
};

// What one read brought: kData with `count` bytes (at least one) in the
// caller's buffer, or nothing waiting, or the end of the line.
struct PortRead {
  enum Kind { kData, kEmpty, kHangUp, kFailed } kind = kEmpty;
  std::size_t count = 0;  // kData
  PortFailure failure;    // kHangUp, kFailed
};

class PortDevice {
 public:
  using Reporter = std::function<void(const PortFailure&)>;

  virtual ~PortDevice() = default;

  // Creates the signals on first use and clears them afterwards; 0 or the
  // error code.
  virtual int PrepareSignals() = 0;
  virtual bool HasSignals() const = 0;
  // The shutdown signal stays set until the next PrepareSignals.
  virtual void SignalShutdown() = 0;
  virtual void SignalWrite() = 0;
  virtual void ResetWrite() = 0;

  // Opens the device for exclusive use; nothing, or why it did not open.
  virtual std::optional<PortError> Open(const std::string& path) = 0;
  virtual bool IsOpen() const = 0;
  // Gives up the exclusive hold and closes; nothing when not open.
  virtual void Close() = 0;
  // 38400 8N1, raw, RTS on, the 1000 ms timeouts, the event mask. Stops at
  // the first step that fails and returns it.
  virtual std::optional<PortFailure> Configure(uint32_t eventMask) = 0;
  // Discards both directions; failures are not reported.
  virtual void Purge() = 0;

  // Blocks until one of shutdown, received bytes (only when watchDevice) or a
  // write request is ready, and returns the first of them in that order; or
  // kIdle when the wait woke with nothing to do, so that every wake-up is
  // seen by the caller. Failures on the way that do not end the wait go to
  // report.
  virtual PortWakeResult Wait(bool watchDevice, const Reporter& report) = 0;
  // Blocks for at most `length` until shutdown or a write request is ready,
  // leaving the device alone; kReceived once the time is up (the device is
  // to be read now). The default does not rest at all: a platform without
  // a fine enough timed wait reads at once.
  virtual PortWakeResult Rest(std::chrono::nanoseconds /*length*/, const Reporter& /*report*/) {
    return {PortWake::kReceived, std::nullopt};
  }
  // Reads what is there, up to `capacity` bytes, in one call on the device
  // and without waiting for more.
  virtual PortRead Read(uint8_t* buffer, std::size_t capacity) = 0;
  // Writes a block within the write timeouts; gives up early on shutdown.
  // A block that the timeouts cut short is no failure on Linux; on Windows
  // it is a stalled write (writeStalled), as is one that never completes.
  virtual std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) = 0;
};

std::unique_ptr<PortDevice> CreatePortDevice();

}  // namespace veltrane
