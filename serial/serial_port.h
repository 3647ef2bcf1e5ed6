// The serial port the reader hangs on: one open device and one event thread
// that writes queued request blocks and hands every received byte to the
// owner, one synchronous notification per byte.
//
// The event thread waits for three things at once and, when several are
// ready, takes them in a fixed order: shutdown, then received bytes, then a
// write request. So a close is never held up by traffic, and a reply that is
// already arriving is delivered before the next request purges the line.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/cancel_token.h"
#include "common/line_byte_time.h"
#include "common/message_box.h"
#include "common/ui_call.h"
#include "serial/port_device.h"

namespace veltrane {

// Notifications to the owner; wParam and lParam as listed beside each. Only
// WM_PORT_RXCHAR is ever sent: the port monitors received characters alone.
// The others keep their numbers so that no new message takes them.
constexpr uint32_t WM_PORT_BREAK = 0x0401;   // 0, port number
constexpr uint32_t WM_PORT_CTS = 0x0402;     // 0, port number
constexpr uint32_t WM_PORT_ERR = 0x0404;     // 0, port number
constexpr uint32_t WM_PORT_RING = 0x0405;    // 0, port number
constexpr uint32_t WM_PORT_RXCHAR = 0x0407;  // the byte, port number
constexpr uint32_t WM_PORT_RXFLAG = 0x0408;  // 0, port number

// Maps a port number to a device path; "" when the number names no device.
using PortResolver = std::function<std::string(int portNumber)>;

// Whoever opens the port (the main dialog) and receives its notifications.
class PortOwner {
 public:
  virtual ~PortOwner() = default;
  // Runs on the owner's thread, while the event thread waits for it. It must
  // not wait for the event thread (no OpenPort, no destruction of the port).
  virtual long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // How a call reaches the owner's thread.
  virtual const UiCall& PortCall() = 0;
  // Where "Application Error" boxes go; none for an owner that takes every
  // failure as a value (TakePortFailure) and shows no box.
  virtual MessageBoxes* PortMessageBoxes() { return nullptr; }
  // Runs on the owner's thread before a failure is shown; an owner that
  // reports failures in its own words takes it here (returns true) and no
  // box is shown.
  virtual bool TakePortFailure(const PortFailure& /*failure*/) { return false; }
  // Whether a write the device never completed goes to PortMessageBoxes
  // too. The window says nothing about a write's completion; the
  // command-line tool ends with a port error.
  virtual bool ReportsStalledWrites() const { return false; }
  // Bytes the owner still needs before it can act on what it was given,
  // asked on the event thread right after it delivered received bytes. While
  // it is more than 0 the event thread leaves the device unread for as long
  // as that many bytes take on the line (shutdown and a write are still
  // served at once, the bytes held delivered before the write), then reads
  // what has come: one wake-up for each piece instead of one for each byte.
  // The rest is for all but the last of them, which is watched for, so the
  // owner has its bytes as soon as it would without rests.
  // A read that finds fewer bytes than the rest was for ends the rests
  // until bytes come again (the line is behind its pace). The
  // window's 0 watches the device all the time, every byte delivered as it
  // comes.
  virtual std::size_t BytesAwaited() { return 0; }
  // Runs on the event thread when a queued block has been written or given
  // up on (WritePending() is false by then, and a failure is reported), so
  // that an owner waiting for the write need not poll for it.
  virtual void OnWriteEnded() {}
};

class CSerialPort {
 public:
  static constexpr std::size_t kWriteBufferSize = 512;
  static constexpr int kEventThreadExitCode = 100;
  // Most received bytes read in one call and handed to the owner's thread
  // in one visit.
  static constexpr std::size_t kReceiveBatch = 256;
  // What a rest for the bytes an owner awaits is reckoned in; and the most
  // bytes one rest waits for.
  static constexpr std::chrono::nanoseconds kLineByteTime = veltrane::kLineByteTime;
  static constexpr std::size_t kMostBytesRested = 128;

  // An empty resolver uses the system's port map.
  explicit CSerialPort(PortResolver resolver = {});
  // The same over a given platform half instead of this system's own: the
  // tests' seam for failures the system will not produce on demand (a
  // device the user may not open, when the tests run as root).
  CSerialPort(PortResolver resolver, std::unique_ptr<PortDevice> device);
  // Stops the event thread (without waiting for a notification in flight)
  // and closes the device.
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Called on the owner's thread, or on a worker thread of the owner's while
  // the owner's thread leaves the port alone (a device server's open may take
  // seconds). Stops a running event thread first, then
  // opens the device exclusively and sets it to 38400 8N1, raw, RTS on.
  // False when the device cannot be opened (see LastOpenError); true once it
  // is open, even when a configuration step failed (that one is reported).
  bool OpenPort(PortOwner* owner, int portNumber);
  // The same for a device the caller names itself (a device server's URL
  // given on the command line); portNumber only labels notifications and
  // failure boxes.
  bool OpenPort(PortOwner* owner, int portNumber, const std::string& devicePath);
  // Starts the event thread; does nothing while one runs or before the first
  // OpenPort.
  void StartEventThread();
  // Asks the event thread to close the device and end; returns at once.
  void RequestShutdown();
  // The owner is going away while an OpenPort may still run on its worker
  // thread. From now on nothing reaches the owner (no notification, no
  // failure box); an open in progress closes the device and returns false
  // (ECANCELED) as soon as the device's own step returns, and a later one
  // does not start. The port is then fit only to be destroyed.
  void Abandon();
  // Stops the event thread and closes the device, waiting for both: for an
  // owner done with the port now (an open whose outcome came too late).
  void ClosePort();
  // What a port number opens: a device path, a device server's URL, or ""
  // when the number names nothing.
  std::string DevicePath(int portNumber) const;
  // Hands a block (at most kWriteBufferSize bytes) to the event thread. Waits
  // while a block is being written, so no block is changed under a write; a
  // block queued but not yet started is replaced.
  void QueueWrite(const uint8_t* block, std::size_t length);

  // Why the last open failed (kNoDevice when the number names no device,
  // kInUse when another program holds it, kCancelled without an owner or
  // after Abandon(), ...); a default PortError after one that succeeded.
  const PortError& LastOpenError() const { return last_open_error_; }

  // Purges both directions, then writes the queued block. Runs on the event
  // thread; called directly only by tests, while no event thread runs.
  void WriteBlock();

  // What the tests and benchmarks observe; the tool itself uses none of it.
  bool ThreadAlive() const { return thread_alive_.load(); }
  // Exit code of the last event thread that ended; -1 before any ended.
  int EventThreadExitCode() const { return exit_code_.load(); }
  // Takes the port's lock, so it waits for a write in progress.
  bool IsOpen() const;
  int PortNumber() const { return port_number_; }
  // Times the event thread woke (every return of the device's wait, the
  // idle ones included), and writes it started, since the object was made:
  // a thread that keeps waking without work spins.
  uint64_t WakeUps() const { return wake_ups_.load(); }
  uint64_t WritesStarted() const { return writes_started_.load(); }
  // Reads asked of the device, the empty ones included.
  uint64_t Reads() const { return reads_.load(); }
  // Whether a queued block has not yet been written (or given up on).
  bool WritePending() const { return write_pending_.load(); }

 private:
  // Delivers received bytes until none is left, counting them in
  // *delivered. Returns what to report when the device turned out to have
  // hung up.
  std::optional<PortFailure> DrainReceiveQueue(std::size_t* delivered);
  int EventThreadMain();
  void StopEventThread();
  // Drains, and stops watching a device that has hung up (saying so once).
  // Returns for how many bytes' time to rest before reading again (see
  // PortOwner::BytesAwaited): 0 unless bytes were delivered, at least as
  // many as the rest before (`rested` bytes' time) was for, and the owner
  // awaits more.
  std::size_t HandlePortEvent(const std::optional<PortFailure>& hangUpSeen, bool& watching, std::size_t rested);
  // Delivers one WM_PORT_RXCHAR per byte, in order, in one visit to the
  // owner's thread; false when shutdown cut it off before it began.
  bool NotifyReceived(const uint8_t* bytes, std::size_t count);
  void ReportFailure(const PortFailure& failure);

  PortResolver resolver_;
  std::unique_ptr<PortDevice> device_;
  // Serialises every call on the device between the owner's thread and the
  // event thread, and guards the write buffer. Never held while the owner is
  // being notified or a box is shown.
  mutable std::recursive_mutex lock_;
  std::thread thread_;
  std::atomic<bool> thread_alive_{false};
  std::atomic<int> exit_code_{-1};
  std::atomic<uint64_t> wake_ups_{0};
  std::atomic<uint64_t> writes_started_{0};
  std::atomic<uint64_t> reads_{0};
  std::atomic<bool> write_pending_{false};
  // Cancelled with every shutdown signal: a notification or box in flight
  // gives up, so whoever waits for the thread never waits for itself.
  CancelToken shutdown_token_;
  // Set once by Abandon(), read by whichever thread runs OpenPort.
  std::atomic<bool> abandoned_{false};

  PortOwner* owner_ = nullptr;
  int port_number_ = 0;
  std::string port_url_;  // the device server's URL when the port is one
  PortError last_open_error_;
  std::array<uint8_t, kWriteBufferSize> write_buffer_{};
  std::size_t write_size_ = 1;
};

}  // namespace veltrane
