// What the serial port tests stand on: real pseudo-terminals as ports, a
// user-interface thread made of a queue of posted calls, and an owner that
// records every notification and box that reaches it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/message_box.h"
#include "common/ui_call.h"
#include "serial/serial_port.h"

namespace veltrane::serial_test {

using namespace std::chrono_literals;

// Against hangs only: every wait in these tests ends long before this.
constexpr auto kPatience = 20s;

// Polls pred until it holds or the patience runs out.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs body on this thread; a deadlock inside it ends the test run with a
// message instead of hanging it.
inline void RunWithin(std::chrono::seconds limit, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, limit, [&] { return done; })) {
      std::fprintf(stderr, "deadlock: the test body did not finish\n");
      std::abort();
    }
  });
  body();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
}

// A pseudo-terminal pair: the port opens the slave by its path, the test
// plays the reader on the master. The test keeps its own slave descriptor to
// look at the shared line settings and input queue.
class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
    path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  int slave() const { return slave_; }

  // The reader sends bytes to the port.
  void Send(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else std::this_thread::sleep_for(1ms);
    }
  }

  // What the port wrote, until count bytes came or the patience ran out.
  std::vector<uint8_t> Receive(std::size_t count, std::chrono::milliseconds limit = kPatience) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t buffer[1024];
      const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // Bytes the port has received but not read yet.
  int PendingAtPort() const {
    int pending = -1;
    ioctl(slave_, FIONREAD, &pending);
    return pending;
  }

  // The adapter is pulled out.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

inline PortResolver ResolverFor(std::map<int, std::string> paths) {
  return [paths = std::move(paths)](int number) {
    const auto it = paths.find(number);
    return it == paths.end() ? std::string() : it->second;
  };
}

// Calls posted to the user-interface thread, run when the test says so.
class UiQueue {
 public:
  UiPoster Poster() {
    return [this](std::function<void()> call) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
      }
      cv_.notify_all();
    };
  }
  bool WaitPending() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return !calls_.empty() || stop_; }) &&
           !calls_.empty();
  }
  // Runs the calls posted so far; false once Stop() was called.
  bool RunPending() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& call : calls) call();
    std::lock_guard<std::mutex> lock(mutex_);
    return !stop_;
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
  bool stop_ = false;
};

// A user-interface thread that runs posted calls as they arrive.
class UiLoop {
 public:
  UiLoop()
      : thread_([this] {
          do queue_.WaitPending();
          while (queue_.RunPending());
        }) {}
  ~UiLoop() {
    queue_.Stop();
    thread_.join();
  }
  UiPoster Poster() { return queue_.Poster(); }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  UiQueue queue_;
  std::thread thread_;
};

struct SeenMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  std::thread::id thread;
};

struct SeenBox {
  std::string text;
  std::string caption;
  BoxIcon icon;
  std::thread::id thread;
};

// The dialog's part, recorded. Its UiCall treats the constructing thread as
// the user-interface thread; calls from other threads go to the poster.
class RecordingOwner : public PortOwner, public MessageBoxes {
 public:
  explicit RecordingOwner(UiPoster poster = {}) : call_(std::move(poster)) {}

  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    Add(messages_, SeenMessage{message, wParam, lParam, std::this_thread::get_id()});
    return 0;
  }
  const UiCall& PortCall() override { return call_; }
  MessageBoxes& PortMessageBoxes() override { return *this; }
  void Show(const std::string& text, const std::string& caption, BoxIcon icon) override {
    Add(boxes_, SeenBox{text, caption, icon, std::this_thread::get_id()});
  }

  std::vector<SeenMessage> Messages() const { return Copy(messages_); }
  std::vector<SeenBox> Boxes() const { return Copy(boxes_); }
  bool WaitForMessages(std::size_t count) { return WaitFor(messages_, count); }
  bool WaitForBoxes(std::size_t count) { return WaitFor(boxes_, count); }

 private:
  template <class T>
  void Add(std::vector<T>& list, T item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      list.push_back(std::move(item));
    }
    cv_.notify_all();
  }
  template <class T>
  std::vector<T> Copy(const std::vector<T>& list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return list;
  }
  template <class T>
  bool WaitFor(const std::vector<T>& list, std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return list.size() >= count; });
  }

  UiCall call_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SeenMessage> messages_;
  std::vector<SeenBox> boxes_;
};

}  // namespace veltrane::serial_test
