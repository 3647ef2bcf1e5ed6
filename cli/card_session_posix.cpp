// The card issuer's library in a worker process (see card_session.h).
//
// Requests and answers are small binary messages on two pipes:
//   tool -> worker  'W' + 248-byte block        worker -> tool  'w' + code + 248-byte block
//   tool -> worker  'B' + outcome + times        worker -> tool  'b'
//   worker -> tool at start: 'R' (bound) or 'F' + length + message.
// The worker's standard output goes to the tool's standard error, so that a
// library that prints cannot corrupt either the messages or the results.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "card/card_issuer_lib.h"
#include "card/card_param_block.h"
#include "cli/card_session.h"
#include "common/unique_fd.h"

extern char** environ;

namespace veltrane::cli {

namespace {

constexpr int kRequestFd = 3;
constexpr int kAnswerFd = 4;
using Clock = std::chrono::steady_clock;

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

enum class ReadResult { kDone, kClosed, kTimedOut };

// Reads exactly `size` bytes, waiting at most until `deadline` (none when
// `deadline` is empty).
ReadResult ReadAll(int fd, void* data, std::size_t size, std::optional<Clock::time_point> deadline) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return ReadResult::kTimedOut;
      pollfd pfd{fd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return ReadResult::kTimedOut;
      if (ready < 0) return ReadResult::kClosed;
    }
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadResult::kClosed;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return ReadResult::kDone;
}

// Descriptors well above the ones the worker is given, so that the
// file actions' dup2 always copies (a dup2 onto itself would keep the
// close-on-exec flag and the worker would find the descriptor closed).
UniqueFd HighCopy(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 10)); }

bool MakePipe(UniqueFd* read, UniqueFd* write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const UniqueFd r(fds[0]), w(fds[1]);
  *read = HighCopy(r.Get());
  *write = HighCopy(w.Get());
  return *read && *write;
}

class WorkerSession final : public CardIssuerSession {
 public:
  WorkerSession(const std::string& file, const std::string& shownName) : shown_(shownName) { Start(file); }

  ~WorkerSession() override {
    if (pid_ <= 0) return;
    // End of requests: the worker unloads the library and ends. One that
    // does not (a library hanging in its clean-up) is ended.
    requests_.Reset();
    uint8_t ignored;
    if (ReadAll(answers_.Get(), &ignored, 1, Clock::now() + kCardCallLimit) == ReadResult::kTimedOut)
      ::kill(pid_, SIGKILL);
    Reap();
  }

  bool Bound() const override { return bound_; }
  const std::string& BindingMessage() const override { return binding_message_; }
  std::optional<std::string> Failure() const override { return failure_; }

  int8_t WriteCardData(uint8_t* block) override {
    uint8_t request[1 + CardParamBlock::kSize];
    request[0] = 'W';
    std::memcpy(request + 1, block, CardParamBlock::kSize);
    uint8_t answer[2 + CardParamBlock::kSize];
    if (!Call("WriteCardData", request, sizeof request, answer, sizeof answer) || answer[0] != 'w') return 1;
    std::memcpy(block, answer + 2, CardParamBlock::kSize);
    return static_cast<int8_t>(answer[1]);
  }

  void ControlBuzzer(int32_t outcome, int32_t times) override {
    uint8_t request[1 + 2 * sizeof(int32_t)];
    request[0] = 'B';
    std::memcpy(request + 1, &outcome, sizeof outcome);
    std::memcpy(request + 1 + sizeof outcome, &times, sizeof times);
    uint8_t answer[1];
    Call("ControlBuzzer", request, sizeof request, answer, sizeof answer);
  }

 private:
  void Start(const std::string& file) {
    UniqueFd requestRead, answerRead, answerWrite;
    if (!MakePipe(&requestRead, &requests_) || !MakePipe(&answerRead, &answerWrite)) {
      binding_message_ = LibraryNotFoundText(shown_, u8"无法启动发卡器进程（" + std::string(std::strerror(errno)) + u8"）");
      return;
    }
    answers_ = std::move(answerRead);
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
      binding_message_ = LibraryNotFoundText(shown_, u8"找不到本程序的可执行文件");
      return;
    }
    self[length] = '\0';

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requestRead.Get(), kRequestFd);
    posix_spawn_file_actions_adddup2(&actions, answerWrite.Get(), kAnswerFd);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // The stop signals stay blocked in the worker (it inherits the tool's
    // mask): Ctrl-C reaches the whole process group, and a card must not be
    // cut off in the middle of a write. The tool ends the worker itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string program = "veltrane-cli";
    std::string option = kCardWorkerOption;
    std::string fileArg = file;
    std::string shownArg = shown_;
    char* argv[] = {program.data(), option.data(), fileArg.data(), shownArg.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, self, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = 0;
      binding_message_ = LibraryNotFoundText(shown_, u8"无法启动发卡器进程（" + std::string(std::strerror(spawned)) + u8"）");
      return;
    }
    requestRead.Reset();
    answerWrite.Reset();

    uint8_t kind = 0;
    const ReadResult r = ReadAll(answers_.Get(), &kind, 1, Clock::now() + kCardCallLimit);
    if (r == ReadResult::kDone && kind == 'R') {
      bound_ = true;
      return;
    }
    uint32_t size = 0;
    if (r == ReadResult::kDone && kind == 'F' &&
        ReadAll(answers_.Get(), &size, sizeof size, Clock::now() + kCardCallLimit) == ReadResult::kDone &&
        size < 65536) {
      binding_message_.resize(size);
      if (ReadAll(answers_.Get(), binding_message_.data(), size, Clock::now() + kCardCallLimit) == ReadResult::kDone)
        return;
    }
    // The library hung or crashed while it was being loaded.
    if (r == ReadResult::kTimedOut) ::kill(pid_, SIGKILL);
    const std::string why = r == ReadResult::kTimedOut ? u8"加载时超过 " + std::to_string(kCardCallLimit.count()) + u8" 秒没有完成"
                                                       : u8"加载时崩溃（" + Reap() + u8"）";
    binding_message_ = LibraryNotFoundText(shown_, why);
  }

  // One request and its answer within the time limit; false (with the
  // failure kept) when none came.
  bool Call(const char* function, const uint8_t* request, std::size_t requestSize, uint8_t* answer,
            std::size_t answerSize) {
    if (failure_ || pid_ <= 0) return false;
    const auto deadline = Clock::now() + kCardCallLimit;
    const ReadResult r = WriteAll(requests_.Get(), request, requestSize)
                             ? ReadAll(answers_.Get(), answer, answerSize, deadline)
                             : ReadResult::kClosed;
    if (r == ReadResult::kDone) return true;
    if (r == ReadResult::kTimedOut) {
      ::kill(pid_, SIGKILL);
      Reap();
      failure_ = u8"发卡器无应答：动态链接库的 " + std::string(function) + u8" 调用超过 " +
                 std::to_string(kCardCallLimit.count()) + u8" 秒没有返回";
    } else {
      failure_ = u8"发卡器的动态链接库在调用 " + std::string(function) + u8" 时崩溃（" + Reap() + u8"）";
    }
    return false;
  }

  // Waits for the worker to end; how it ended, in words.
  std::string Reap() {
    if (pid_ <= 0) return {};
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = 0;
    if (r < 0) return u8"进程已结束";
    if (WIFSIGNALED(status))
      return u8"信号 " + std::to_string(WTERMSIG(status)) + " " + ::strsignal(WTERMSIG(status));
    return u8"进程退出，状态 " + std::to_string(WEXITSTATUS(status));
  }

  const std::string shown_;
  UniqueFd requests_;
  UniqueFd answers_;
  pid_t pid_ = 0;
  bool bound_ = false;
  std::string binding_message_;
  std::optional<std::string> failure_;
};

// The binding's message, kept instead of shown.
class KeptMessage final : public MessageBoxes {
 public:
  void Show(const std::string& text, const std::string&, BoxIcon) override { text_ = text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::unique_ptr<CardIssuerSession> OpenCardIssuer(const std::string& file, const std::string& shownName) {
  return std::make_unique<WorkerSession>(file, shownName);
}

int RunCardWorker(const std::vector<std::string>& args) {
  if (args.size() != 3) return 2;
  KeptMessage message;
  bool failed = false;
  const CCardIssuerLib lib(args[1], message, [&](int) { failed = true; }, args[2]);
  if (failed || !lib.Bound()) {
    const uint8_t kind = 'F';
    const auto size = static_cast<uint32_t>(message.text().size());
    WriteAll(kAnswerFd, &kind, 1);
    WriteAll(kAnswerFd, &size, sizeof size);
    WriteAll(kAnswerFd, message.text().data(), size);
    return 0;
  }
  const uint8_t ready = 'R';
  if (!WriteAll(kAnswerFd, &ready, 1)) return 0;
  for (;;) {
    uint8_t kind = 0;
    if (ReadAll(kRequestFd, &kind, 1, std::nullopt) != ReadResult::kDone) return 0;
    if (kind == 'W') {
      uint8_t answer[2 + CardParamBlock::kSize];
      if (ReadAll(kRequestFd, answer + 2, CardParamBlock::kSize, std::nullopt) != ReadResult::kDone) return 0;
      answer[0] = 'w';
      answer[1] = static_cast<uint8_t>(lib.WriteCardData(answer + 2));
      if (!WriteAll(kAnswerFd, answer, sizeof answer)) return 0;
    } else if (kind == 'B') {
      int32_t values[2];
      if (ReadAll(kRequestFd, values, sizeof values, std::nullopt) != ReadResult::kDone) return 0;
      lib.ControlBuzzer(values[0], values[1]);
      const uint8_t done = 'b';
      if (!WriteAll(kAnswerFd, &done, 1)) return 0;
    } else {
      return 2;
    }
  }
}

}  // namespace veltrane::cli
