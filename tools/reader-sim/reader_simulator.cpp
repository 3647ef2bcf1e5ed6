#include "tools/reader-sim/reader_simulator.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "tools/reader-sim/request_parser.h"
#include "tools/reader-sim/sim_io.h"

namespace veltrane {

namespace {

using Clock = std::chrono::steady_clock;

// Above this a sleep waits on the wake-up pipe, so Stop() can cut a long
// pause short; below it clock_nanosleep keeps the byte pacing exact.
constexpr std::chrono::milliseconds kInterruptibleAbove{2};

// Before a hang-up: the longest wait for the tool to read what was sent.
constexpr std::chrono::milliseconds kDrainLimit{2000};

bool SetFlags(int fd, int statusFlags) {
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status | statusFlags) < 0) return false;
  const int descriptor = fcntl(fd, F_GETFD);
  return descriptor >= 0 && fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

// steady_clock is CLOCK_MONOTONIC on Linux.
timespec ToTimespec(Clock::time_point at) {
  const auto since = at.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds.count());
  ts.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - seconds).count());
  return ts;
}

}  // namespace

ReaderSimulator::ReaderSimulator(ReaderSimulatorOptions options)
    : options_(std::move(options)),
      device_(options_.settings, options_.fault),
      settings_(options_.settings) {}

ReaderSimulator::~ReaderSimulator() { Stop(); }

bool ReaderSimulator::Open(std::string* error) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    *error = Reason("openpty");
    return false;
  }
  master_.Reset(master);
  slave_.Reset(slave);
  char path[PATH_MAX];
  if (ttyname_r(slave, path, sizeof path) != 0) {
    *error = Reason("ttyname_r");
    return false;
  }
  slave_path_ = path;

  // Both ends share one termios: a raw line, so that no 0x0D becomes 0x0A
  // and nothing echoes before the tool configures the port itself.
  termios line{};
  if (tcgetattr(slave, &line) != 0) {
    *error = Reason("tcgetattr");
    return false;
  }
  cfmakeraw(&line);
  cfsetispeed(&line, B38400);
  cfsetospeed(&line, B38400);
  line.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CRTSCTS);
  line.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(slave, TCSANOW, &line) != 0) {
    *error = Reason("tcsetattr");
    return false;
  }
  if (!SetFlags(master, O_NONBLOCK) || !SetFlags(slave, 0)) {
    *error = Reason("fcntl");
    return false;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = Reason("pipe2");
    return false;
  }
  wake_read_.Reset(wake[0]);
  wake_write_.Reset(wake[1]);
  return true;
}

void ReaderSimulator::Serve() {
  if (thread_.joinable() || !master_) return;
  stopping_.store(false);
  thread_ = std::thread([this] { Run(); });
}

bool ReaderSimulator::Start(std::string* error) {
  if (!Open(error)) return false;
  Serve();
  return true;
}

void ReaderSimulator::Stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    const char wake = 1;
    // The pipe is non-blocking; a full pipe already means "wake up".
    [[maybe_unused]] const ssize_t ignored = write(wake_write_.Get(), &wake, 1);
    thread_.join();
  }
  master_.Reset();
  slave_.Reset();
}

DeviceSettings ReaderSimulator::Settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

std::size_t ReaderSimulator::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t ReaderSimulator::BytesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_sent_;
}

bool ReaderSimulator::HungUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hung_up_;
}

bool ReaderSimulator::WaitFinished(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_cv_.wait_for(lock, timeout, [this] { return finished_; });
}

bool ReaderSimulator::StopRequested() { return stopping_.load(); }

void ReaderSimulator::Run() {
  RequestParser parser;
  uint8_t buffer[256];
  bool serving = true;
  while (serving) {
    pollfd fds[2] = {{master_.Get(), POLLIN, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) {
      // Without readable data any event on the master means the line is
      // gone; polling on would only spin.
      if (fds[0].revents != 0) break;
      continue;
    }
    const ssize_t n = read(master_.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    for (const ReaderRequest& request : parser.Feed(buffer, static_cast<std::size_t>(n))) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_;
      }
      if (options_.onRequest) options_.onRequest(request.frame);
      const auto reply = device_.Handle(request);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ = device_.settings();
      }
      if (reply && !Send(*reply)) {
        serving = false;
        break;
      }
    }
  }
  Finish();
}

bool ReaderSimulator::Send(const SimReply& reply) {
  const bool hangs = options_.fault.mode == FaultMode::kHangUp;
  const auto unplugDue = [&] { return hangs && BytesSent() >= options_.fault.count; };
  const bool clean = options_.fault.mode == FaultMode::kNone;
  const std::size_t piece = options_.paced && clean ? std::max<std::size_t>(1, options_.piece) : 1;
  next_byte_ = std::max(next_byte_, Clock::now());
  for (std::size_t i = 0; i < reply.bytes.size();) {
    if (unplugDue()) {
      HangUp();
      return false;
    }
    if (reply.splitAt != 0 && i == reply.splitAt) {
      next_byte_ = std::max(next_byte_, Clock::now()) + reply.pause;
      if (!SleepUntil(next_byte_)) return false;
    }
    const std::size_t count = std::min(piece, reply.bytes.size() - i);
    if (options_.paced) {
      next_byte_ += kLineByteTime * static_cast<int64_t>(count);
      if (!SleepUntil(next_byte_)) return false;
    }
    if (!WriteBytes(reply.bytes.data() + i, count)) return false;
    i += count;
  }
  if (unplugDue()) {
    HangUp();
    return false;
  }
  return true;
}

bool ReaderSimulator::SleepUntil(Clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    if (left > kInterruptibleAbove) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left) - std::chrono::milliseconds(1);
      pollfd wake{wake_read_.Get(), POLLIN, 0};
      if (poll(&wake, 1, static_cast<int>(wait.count())) > 0) return false;
      continue;
    }
    // Absolute deadlines: relative sleeps would drift by their overshoot.
    const timespec at = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    break;
  }
  return !StopRequested();
}

bool ReaderSimulator::WriteBytes(const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(master_.Get(), bytes, count);
    if (n > 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_sent_ += static_cast<std::size_t>(n);
      }
      bytes += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // The tool is not reading and the line's buffer is full: wait for room,
    // or for Stop().
    pollfd fds[2] = {{master_.Get(), POLLOUT, 0}, {wake_read_.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (fds[1].revents != 0) return false;
  }
  return true;
}

void ReaderSimulator::HangUp() {
  // What was sent before the unplug reached the other end; a hang-up throws
  // away whatever the tool has not read yet, so let it read first. Bytes
  // written to the master pass a flip buffer that a kernel worker empties
  // into the tool's input queue later; a poll on our slave handle empties it
  // at once, so "nothing readable" means the tool has taken every byte.
  const auto giveUp = Clock::now() + kDrainLimit;
  while (Clock::now() < giveUp) {
    pollfd input{slave_.Get(), POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) break;
    if (!SleepUntil(Clock::now() + std::chrono::milliseconds(1))) return;
  }
  // Closing every handle on the master side is the unplug: the tool's end
  // then reads end-of-file and fails writes with EIO.
  master_.Reset();
  slave_.Reset();
  std::lock_guard<std::mutex> lock(mutex_);
  hung_up_ = true;
}

void ReaderSimulator::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  finished_cv_.notify_all();
}

}  // namespace veltrane
