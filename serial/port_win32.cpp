// The serial port over Win32 overlapped I/O: a pending WaitCommEvent signals
// the port event, and WaitForMultipleObjects waits for it together with the
// shutdown and write events, lowest index first.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/unique_handle_win32.h"
#include "serial/port_device.h"
#include "serial/wake_events_win32.h"

namespace veltrane {

namespace {

constexpr DWORD kTimeoutMs = 1000;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr int kBaud = 38400;
constexpr char kParity = 'N';
constexpr int kDataBits = 8;
constexpr int kStopBits = 1;
constexpr char kEventChar = 'q';
constexpr int kEmptyWaitsBeforePolling = 3;
constexpr DWORD kQueuePollMs = 10;
// Under Wine, how long a pending comm-event wait may sit before the input
// queue is looked at: a device whose waits never end is noticed within this.
constexpr DWORD kStalledWaitMs = 1000;
// Beyond the write timeouts, before a write that has not completed counts
// as never completing.
constexpr DWORD kWriteGraceMs = 500;
// How long a cancelled read or write may take to end.
constexpr DWORD kCancelWaitMs = 1000;

// Wine's serial devices need the fallbacks below, which Windows' own must
// not get. Wine names itself the standard way: its ntdll exports
// wine_get_version, Windows' does not.
bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

PortFailure Failed(const char* operation) {
  return PortFailure{operation, LineError(static_cast<int>(GetLastError()))};
}

class Win32PortDevice final : public PortDevice {
 public:
  ~Win32PortDevice() override { Close(); }

  int PrepareSignals() override {
    if (const int error = events_.Prepare(); error != 0) return error;
    for (UniqueHandle* event : {&port_event_, &io_event_}) {
      if (*event) {
        ResetEvent(event->Get());
        continue;
      }
      event->Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      if (!*event) return static_cast<int>(GetLastError());
    }
    wait_pending_ = false;
    empty_waits_ = 0;
    poll_queue_ = false;
    wait_overlapped_ = OVERLAPPED{};
    wait_overlapped_.hEvent = port_event_.Get();
    io_overlapped_ = OVERLAPPED{};
    io_overlapped_.hEvent = io_event_.Get();
    return 0;
  }
  bool HasSignals() const override { return events_.Ready(); }
  void SignalShutdown() override { events_.SignalShutdown(); }
  void SignalWrite() override { events_.SignalWrite(); }
  void ResetWrite() override { events_.ResetWrite(); }

  std::optional<PortError> Open(const std::string& path) override {
    // No sharing: a second opener, this program or another, is refused.
    const HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) return OpenError(static_cast<int>(GetLastError()));
    port_.Reset(port);
    return std::nullopt;
  }

  bool IsOpen() const override { return static_cast<bool>(port_); }

  void Close() override {
    EndPendingWait();
    if (port_ && io_stuck_) {
      // Once more: the handle's close would otherwise wait for it.
      CancelIoEx(port_.Get(), nullptr);
      WaitForSingleObject(io_event_.Get(), kCancelWaitMs);
    }
    port_.Reset();
    io_stuck_ = false;
  }

  std::optional<PortFailure> Configure(uint32_t eventMask) override {
    const HANDLE port = port_.Get();
    COMMTIMEOUTS timeouts{kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs};
    if (!SetCommTimeouts(port, &timeouts)) return Failed("SetCommTimeouts()");
    if (!SetCommMask(port, eventMask)) return Failed("SetCommMask()");

    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(port, &line)) return Failed("GetCommState()");
    char definition[64];
    std::snprintf(definition, sizeof definition, "baud=%d parity=%c data=%d stop=%d", kBaud,
                  kParity, kDataBits, kStopBits);
    if (!BuildCommDCBA(definition, &line)) return Failed("BuildCommDCB()");
    line.EvtChar = kEventChar;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    // BuildCommDCB leaves the handshake fields the text does not name; left
    // on, XON/XOFF bytes in binary frames would be swallowed.
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    // Otherwise a line error would stop all reading until it is cleared.
    line.fAbortOnError = FALSE;
    if (!SetCommState(port, &line)) return Failed("SetCommState()");
    return std::nullopt;
  }

  void Purge() override {
    // No box for a purge that fails: the window shows none, and a line that
    // cannot be purged fails its next read or write, which is reported.
    if (port_) PurgeComm(port_.Get(), kPurgeAll);
  }

  // One wait, returning whatever ended it: every wake-up, the ones that find
  // nothing to do included, goes back to the event thread and is counted
  // there, and no loop here can run without bound.
  PortWakeResult Wait(bool watchDevice, const Reporter& report) override {
    // Shutdown comes first even while the device keeps completing its event
    // waits at once.
    if (events_.ShutdownSignalled()) return {PortWake::kShutdown, std::nullopt};
    const bool watch = watchDevice && port_;
    if (watch && poll_queue_) return PollQueue();
    if (watch && !wait_pending_) {
      if (WaitCommEvent(port_.Get(), &comm_events_, &wait_overlapped_)) {
        // Completed at once: an event recorded before the wait began. Its
        // bytes may already have been read with the ones before them.
        if (QueuedBytes() != 0) {
          empty_waits_ = 0;
          return {PortWake::kReceived, std::nullopt};
        }
        NoteEmptyWait();
        return {PortWake::kIdle, std::nullopt};
      }
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        wait_pending_ = true;
      } else if (error == ERROR_INVALID_PARAMETER) {
        // The device takes no comm-event wait (an event mask it refused,
        // already reported when the port was configured). The window says
        // nothing about this code, so neither does the port; rather than
        // leave the device unwatched it is watched through its input queue.
        poll_queue_ = true;
        return {PortWake::kIdle, std::nullopt};
      } else {
        // A device that is gone fails here every time: hand it back as a
        // hang-up so that it is reported once and no longer watched.
        return {PortWake::kReceived, PortFailure{"WaitCommEvent()", LineError(static_cast<int>(error))}};
      }
    }

    std::array<HANDLE, 3> events{};
    std::array<PortWake, 3> meaning{};
    DWORD count = 0;
    events[count] = events_.ShutdownEvent();
    meaning[count++] = PortWake::kShutdown;
    const bool waitingForDevice = watch && wait_pending_;
    if (waitingForDevice) {
      events[count] = port_event_.Get();
      meaning[count++] = PortWake::kReceived;
    }
    events[count] = events_.WriteEvent();
    meaning[count++] = PortWake::kWrite;

    // Windows ends a pending comm-event wait when a byte arrives. Wine's
    // wait on a pseudo-terminal may never end, so there alone the queue is
    // looked at when a pending wait has sat this long.
    const DWORD limit = waitingForDevice && under_wine_ ? kStalledWaitMs : INFINITE;
    const DWORD result = WaitForMultipleObjects(count, events.data(), FALSE, limit);
    if (result == WAIT_TIMEOUT) {
      if (QueuedBytes() == 0) return {PortWake::kIdle, std::nullopt};  // quiet line
      // Bytes wait, yet the device never ended its comm-event wait: its
      // waits cannot be trusted, so it is watched through its input queue
      // from here on.
      // The abandoned wait's own outcome says nothing more, so it is only
      // waited for (the record must be free before the next use), not read.
      CancelIo(port_.Get());
      DWORD transferred = 0;
      GetOverlappedResult(port_.Get(), &wait_overlapped_, &transferred, TRUE);
      wait_pending_ = false;
      ResetEvent(port_event_.Get());
      poll_queue_ = true;
      return {PortWake::kReceived, std::nullopt};
    }
    if (result >= WAIT_OBJECT_0 + count) {
      report(Failed("WaitForMultipleObjects()"));
      return {PortWake::kFailed, std::nullopt};
    }
    const PortWake what = meaning[result - WAIT_OBJECT_0];
    if (what == PortWake::kReceived) {
      wait_pending_ = false;
      ResetEvent(port_event_.Get());
      if (WaitEndedEmpty()) return {PortWake::kIdle, std::nullopt};
    }
    return {what, std::nullopt};
  }

  // A pending comm-event wait writes its record and event mask and sets the
  // port event when it ends, and closing the handle does not wait for that:
  // the end may come after the close. Landing then, it would be taken for
  // the next port's wait, or be written into a device already freed. So it
  // is cancelled and waited for before the handle goes.
  //
  // Setting the event mask is the documented way to end a pending wait (and
  // the only one Wine acts on: it ignores the cancel for a port whose wait
  // it runs on a thread of its own, and the process then hung at exit); the
  // cancel covers the rest. The wait is bounded: a wait that still has not
  // ended leaves its record to the device object, which outlives the handle.
  void EndPendingWait() {
    if (port_ && wait_pending_) {
      SetCommMask(port_.Get(), 0);
      CancelIoEx(port_.Get(), &wait_overlapped_);
      if (WaitForSingleObject(port_event_.Get(), kCancelWaitMs) == WAIT_OBJECT_0) {
        DWORD transferred = 0;
        GetOverlappedResult(port_.Get(), &wait_overlapped_, &transferred, FALSE);
      }
      ResetEvent(port_event_.Get());
    }
    wait_pending_ = false;
  }

  // Cancels the pending read or write and waits a bounded time for it to
  // end. One that does not end even then keeps its record; the device is
  // marked stuck so that the record is never handed out again.
  void CancelPendingIo() {
    CancelIoEx(port_.Get(), &io_overlapped_);
    if (WaitForSingleObject(io_event_.Get(), kCancelWaitMs) != WAIT_OBJECT_0) {
      io_stuck_ = true;
      return;
    }
    // Collected so the record is free again; a cancelled operation's result
    // is of no use to anyone.
    DWORD transferred = 0;
    GetOverlappedResult(port_.Get(), &io_overlapped_, &transferred, FALSE);
  }

  // A comm-event wait that the device aborted by itself, with nothing
  // received, is no event.
  bool WaitEndedEmpty() {
    DWORD transferred = 0;
    if (GetOverlappedResult(port_.Get(), &wait_overlapped_, &transferred, FALSE) ||
        GetLastError() != ERROR_OPERATION_ABORTED || QueuedBytes() != 0) {
      empty_waits_ = 0;
      return false;
    }
    NoteEmptyWait();
    return true;
  }

  // Wine's serial devices on a pseudo-terminal end every comm-event wait at
  // once, with nothing received; rather than wake over and over for nothing
  // the port then asks the device's input queue a few times a second. On
  // Windows such a wait is rare (a mask changed under it) and proves
  // nothing about the next one.
  void NoteEmptyWait() {
    if (under_wine_ && ++empty_waits_ >= kEmptyWaitsBeforePolling) poll_queue_ = true;
  }

  // Bytes in the device's input queue; -1 when the device does not answer.
  long QueuedBytes() {
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port_.Get(), &errors, &status)) return -1;
    return static_cast<long>(status.cbInQue);
  }

  // Waits for shutdown or a write request, then looks at the input queue;
  // idle when the queue is still empty.
  PortWakeResult PollQueue() {
    const HANDLE events[] = {events_.ShutdownEvent(), events_.WriteEvent()};
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, kQueuePollMs);
    if (result == WAIT_OBJECT_0) return {PortWake::kShutdown, std::nullopt};
    if (result == WAIT_OBJECT_0 + 1) return {PortWake::kWrite, std::nullopt};
    // Bytes, or a device that no longer answers (the drain reports it).
    if (QueuedBytes() != 0) return {PortWake::kReceived, std::nullopt};
    return {PortWake::kIdle, std::nullopt};
  }

  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    PortRead result;
    if (!port_ || io_stuck_ || capacity == 0) return result;
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port_.Get(), &errors, &status)) {
      result.kind = PortRead::kHangUp;
      result.failure = Failed("ReadFile()");
      return result;
    }
    if (status.cbInQue == 0) return result;

    // Only what the queue already holds, so the read completes at once
    // rather than waiting out the interval timeout for more.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, capacity));
    DWORD read = 0;
    io_overlapped_.Offset = 0;
    io_overlapped_.OffsetHigh = 0;
    if (!ReadFile(port_.Get(), buffer, wanted, &read, &io_overlapped_)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        result.kind = PortRead::kFailed;
        result.failure = Failed("ReadFile()");
        return result;
      }
      if (!GetOverlappedResult(port_.Get(), &io_overlapped_, &read, TRUE)) {
        result.kind = PortRead::kFailed;
        result.failure = Failed("GetOverlappedResults() in ReadFile()");
        return result;
      }
    }
    if (read == 0) return result;  // the read timed out with nothing
    result.kind = PortRead::kData;
    result.count = read;
    return result;
  }

  std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) override {
    if (!port_) return PortFailure{"WriteFile()", LineError(ERROR_INVALID_HANDLE)};
    // A write an earlier cancel could not end still owns the record: the
    // line is stuck, and nothing more is written on it.
    if (io_stuck_) return PortFailure{"WriteFile()", LineError(ERROR_TIMEOUT), true};
    io_overlapped_.Offset = 0;
    io_overlapped_.OffsetHigh = 0;
    DWORD written = 0;
    if (!WriteFile(port_.Get(), data, static_cast<DWORD>(length), &written, &io_overlapped_)) {
      if (GetLastError() != ERROR_IO_PENDING) return Failed("WriteFile()");
      // Bounded by the write timeouts, as the device should bound it itself;
      // some never complete a write (a port with no hardware behind it), so
      // the wait does not rely on them. A shutdown does not wait at all: a
      // close never hangs on a stalled line. A write the timeouts cut short,
      // or that never completes, is a stalled write: the command-line tool
      // reports it, the window does not.
      const DWORD limit = kTimeoutMs * static_cast<DWORD>(length) + kTimeoutMs + kWriteGraceMs;
      const HANDLE events[] = {events_.ShutdownEvent(), io_event_.Get()};
      const DWORD result = WaitForMultipleObjects(2, events, FALSE, limit);
      if (result == WAIT_OBJECT_0 + 1) {
        if (!GetOverlappedResult(port_.Get(), &io_overlapped_, &written, FALSE))
          return PortFailure{"WriteFile()", LineError(static_cast<int>(GetLastError())), true};
        if (written < length) return PortFailure{"WriteFile()", LineError(ERROR_TIMEOUT), true};
        return std::nullopt;
      }
      CancelPendingIo();
      if (result == WAIT_OBJECT_0) return std::nullopt;  // shutting down
      return PortFailure{"WriteFile()", LineError(ERROR_TIMEOUT), true};
    }
    return std::nullopt;
  }

 private:
  UniqueHandle port_;
  WakeEvents events_;
  UniqueHandle port_event_;
  UniqueHandle io_event_;
  // The comm-event wait completes asynchronously into these, so they live
  // as long as the device, not on a stack frame. Reads and writes have a
  // record of their own, so they never disturb a pending wait.
  OVERLAPPED wait_overlapped_{};
  DWORD comm_events_ = 0;
  bool wait_pending_ = false;
  int empty_waits_ = 0;
  bool poll_queue_ = false;
  OVERLAPPED io_overlapped_{};
  bool io_stuck_ = false;
  const bool under_wine_ = RunningUnderWine();
};

}  // namespace

std::unique_ptr<PortDevice> CreatePortDevice() { return std::make_unique<Win32PortDevice>(); }

}  // namespace veltrane
