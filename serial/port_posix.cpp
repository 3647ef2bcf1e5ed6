// The serial port over POSIX ttys: poll() on the device and on two eventfds
// (shutdown, write request) stands in for waiting on three events at once;
// a rest (PortDevice::Rest) polls the two eventfds alone, with a timeout.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "common/line_byte_time.h"
#include "common/unique_fd.h"
#include "serial/port_device.h"
#include "serial/wake_events_posix.h"

namespace veltrane {

namespace {

using Clock = std::chrono::steady_clock;

// The line: 38400 baud, 8 data bits, no parity, 1 stop bit.
constexpr speed_t kBaud = B38400;
// Read interval timeout, 1000 ms, in the tty's tenths of a second.
constexpr cc_t kReadIntervalTenths = 10;
// Write total timeout: 1000 ms per byte plus 1000 ms.
constexpr std::chrono::milliseconds kWritePerByte{1000};
constexpr std::chrono::milliseconds kWriteConstant{1000};

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

PortFailure Failed(const char* operation) { return PortFailure{operation, LineError(errno)}; }

// tcsetattr() succeeds when any one of the changes took, so the line is
// checked against what was asked for.
bool LineMatches(const termios& actual, const termios& wanted) {
  constexpr tcflag_t kControl = CSIZE | PARENB | CSTOPB | CRTSCTS;
  constexpr tcflag_t kInput = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP;
  constexpr tcflag_t kLocal = ICANON | ECHO | ISIG | IEXTEN;
  return cfgetispeed(&actual) == cfgetispeed(&wanted) &&
         cfgetospeed(&actual) == cfgetospeed(&wanted) &&
         (actual.c_cflag & kControl) == (wanted.c_cflag & kControl) &&
         (actual.c_iflag & kInput) == (wanted.c_iflag & kInput) &&
         (actual.c_lflag & kLocal) == (wanted.c_lflag & kLocal) &&
         (actual.c_oflag & OPOST) == (wanted.c_oflag & OPOST) &&
         actual.c_cc[VMIN] == wanted.c_cc[VMIN] && actual.c_cc[VTIME] == wanted.c_cc[VTIME];
}

bool IsHangUpError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

class PosixPortDevice final : public PortDevice {
 public:
  ~PosixPortDevice() override { Close(); }

  int PrepareSignals() override { return events_.Prepare(); }
  bool HasSignals() const override { return events_.Ready(); }
  void SignalShutdown() override { events_.SignalShutdown(); }
  void SignalWrite() override { events_.SignalWrite(); }
  void ResetWrite() override { events_.ResetWrite(); }

  std::optional<PortError> Open(const std::string& path) override {
    // Non-blocking: a tty without carrier would otherwise hold open() up.
    UniqueFd device(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!device) return OpenError(errno);
    // Only a terminal is a serial line. A regular file, a named pipe or
    // /dev/null that a port name leads to is refused before anything is
    // written to it: a file would keep the request, a pipe would echo it
    // back as the reply.
    struct stat info {};
    if (::fstat(device.Get(), &info) != 0) return OpenError(errno);
    if (!S_ISCHR(info.st_mode) || !::isatty(device.Get())) return OpenError(ENOTTY);
    // Two programs writing to one reader corrupt both transactions. flock
    // refuses a second holder whoever it is; TIOCEXCL also stops programs
    // that do not lock, but does not bind root.
    if (::flock(device.Get(), LOCK_EX | LOCK_NB) != 0)
      return OpenError(errno == EWOULDBLOCK ? EBUSY : errno);
    ::ioctl(device.Get(), TIOCEXCL);
    fd_ = std::move(device);
    return std::nullopt;
  }

  bool IsOpen() const override { return static_cast<bool>(fd_); }

  void Close() override {
    if (!fd_) return;
    // On a pseudo-terminal the exclusive mode outlives our descriptor.
    ::ioctl(fd_.Get(), TIOCNXCL);
    ::flock(fd_.Get(), LOCK_UN);
    fd_.Reset();
  }

  std::optional<PortFailure> Configure(uint32_t /*eventMask*/) override {
    // The monitored events need no set-up here: poll() watches for received
    // bytes and the event thread acts on the mask itself.
    const int fd = fd_.Get();
    termios line{};
    if (::tcgetattr(fd, &line) != 0) return Failed("SetCommTimeouts()");
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = kReadIntervalTenths;
    if (::tcsetattr(fd, TCSANOW, &line) != 0) return Failed("SetCommTimeouts()");

    if (::tcgetattr(fd, &line) != 0) return Failed("GetCommState()");
    termios wanted = line;
    ::cfmakeraw(&wanted);
    if (::cfsetispeed(&wanted, kBaud) != 0 || ::cfsetospeed(&wanted, kBaud) != 0)
      return Failed("BuildCommDCB()");
    wanted.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    wanted.c_cflag |= CS8 | CREAD | CLOCAL;
    // No handshake at all: 0x11 and 0x13 occur in binary frames.
    wanted.c_iflag &= ~(IXON | IXOFF | IXANY);
    wanted.c_cc[VMIN] = 0;  // cfmakeraw() set its own
    wanted.c_cc[VTIME] = kReadIntervalTenths;
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) return Failed("SetCommState()");
    termios actual{};
    if (::tcgetattr(fd, &actual) != 0) return Failed("SetCommState()");
    if (!LineMatches(actual, wanted)) return PortFailure{"SetCommState()", LineError(EINVAL)};

    // RTS asserted. Pseudo-terminals have no modem lines: ENOTTY there means
    // "not applicable".
    int rts = TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &rts) != 0 && errno != ENOTTY) return Failed("SetCommState()");
    return std::nullopt;
  }

  void Purge() override {
    if (fd_) ::tcflush(fd_.Get(), TCIOFLUSH);
  }

  PortWakeResult Wait(bool watchDevice, const Reporter& report) override {
    pollfd fds[3] = {{events_.ShutdownFd(), POLLIN, 0},
                     {watchDevice ? fd_.Get() : -1, POLLIN, 0},
                     {events_.WriteFd(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) return {PortWake::kIdle, std::nullopt};
      report(Failed("WaitCommEvent()"));
      return {PortWake::kFailed, std::nullopt};
    }
    if (fds[0].revents != 0) return {PortWake::kShutdown, std::nullopt};
    if (fds[1].revents != 0) {
      PortWakeResult result{PortWake::kReceived, std::nullopt};
      // A pulled adapter or a closed pty master: reads fail with EIO.
      if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
        result.hangUp = PortFailure{"ReadFile()", LineError(EIO)};
      return result;
    }
    if (fds[2].revents != 0) return {PortWake::kWrite, std::nullopt};
    return {PortWake::kIdle, std::nullopt};
  }

  PortWakeResult Rest(std::chrono::nanoseconds length, const Reporter& report) override {
    pollfd fds[2] = {{events_.ShutdownFd(), POLLIN, 0}, {events_.WriteFd(), POLLIN, 0}};
    // ppoll: a rest is a few byte times, far below poll()'s milliseconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length);
    const timespec limit{static_cast<time_t>(seconds.count()), static_cast<long>((length - seconds).count())};
    if (::ppoll(fds, 2, &limit, nullptr) < 0) {
      if (errno == EINTR) return {PortWake::kReceived, std::nullopt};
      report(Failed("WaitCommEvent()"));
      return {PortWake::kFailed, std::nullopt};
    }
    if (fds[0].revents != 0) return {PortWake::kShutdown, std::nullopt};
    if (fds[1].revents != 0) return {PortWake::kWrite, std::nullopt};
    return {PortWake::kReceived, std::nullopt};
  }

  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    PortRead result;
    if (!fd_ || capacity == 0) return result;
    ssize_t n = 0;
    do {
      n = ::read(fd_.Get(), buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      result.kind = PortRead::kData;
      result.count = static_cast<std::size_t>(n);
      return result;
    }
    // The line is set to wait for bytes, so end of file means hang-up.
    const int error = n == 0 ? EIO : errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return result;
    result.kind = IsHangUpError(error) ? PortRead::kHangUp : PortRead::kFailed;
    result.failure = PortFailure{"ReadFile()", LineError(error)};
    return result;
  }

  std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) override {
    if (!fd_) return PortFailure{"WriteFile()", LineError(EBADF)};
    const Clock::time_point deadline =
        Clock::now() + kWritePerByte * static_cast<int64_t>(length) + kWriteConstant;
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(fd_.Get(), data + done, length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Failed("WriteFile()");
      // Out of the timeouts or shutting down: the rest is dropped, as a
      // write cut short by its timeout would be.
      if (!WaitWritable(deadline)) return std::nullopt;
    }
    WaitUntilSent(deadline);
    return std::nullopt;
  }

 private:
  // True when the device takes more; false on shutdown or at the deadline.
  bool WaitWritable(Clock::time_point deadline) {
    pollfd fds[2] = {{events_.ShutdownFd(), POLLIN, 0}, {fd_.Get(), POLLOUT, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, Remaining(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || fds[0].revents != 0) return false;
      return true;  // writable, or in error: the next write() tells which
    }
  }

  // A write returns when the bytes are queued, not sent; the next request's
  // purge would drop what is still queued. So a write ends when the line has
  // sent it (or at the deadline, or on shutdown).
  void WaitUntilSent(Clock::time_point deadline) {
    pollfd shutdown{events_.ShutdownFd(), POLLIN, 0};
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_.Get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
      const auto pause = std::chrono::ceil<std::chrono::milliseconds>(kLineByteTime * queued);
      const int wait = std::min(Remaining(deadline), static_cast<int>(pause.count()));
      if (wait <= 0) return;
      if (::poll(&shutdown, 1, wait) != 0) return;
    }
  }

  UniqueFd fd_;
  WakeEvents events_;
};

}  // namespace

std::unique_ptr<PortDevice> CreatePortDevice() { return std::make_unique<PosixPortDevice>(); }

}  // namespace veltrane
