// The card issuer's library in a worker process (see card_session.h).
//
// Requests and answers are small binary messages on two pipes:
//   tool -> worker  'W' + 248-byte block        worker -> tool  'w' + code + 248-byte block
//   tool -> worker  'B' + outcome + times        worker -> tool  'b'
//   worker -> tool at start: 'R' (bound), or 'F' + the binding's failure:
//     kind, library, cause, folder, entry-point count, entry points
//     (the kind a byte, a count a uint32, each text a uint32 length + bytes).
// The worker's standard output goes to the tool's standard error, so that a
// library that prints cannot corrupt either the messages or the results.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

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

// kGarbled: what came is not a message of ours (only the failure's reader
// says so).
enum class ReadResult { kDone, kClosed, kTimedOut, kGarbled };

// Reads exactly `size` bytes, waiting at most until `deadline` (none when
// `deadline` is empty). With `ended` (a descriptor that becomes readable
// when the worker has ended), a worker that ended without the bytes is
// kClosed at once: a process the library started may hold the pipe open
// long after the worker is gone.
ReadResult ReadAll(int fd, void* data, std::size_t size, std::optional<Clock::time_point> deadline,
                   int ended = -1) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return ReadResult::kTimedOut;
      pollfd fds[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
      const int ready = ::poll(fds, ended >= 0 ? 2 : 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return ReadResult::kTimedOut;
      if (ready < 0) return ReadResult::kClosed;
      // What the worker wrote before it ended is read first.
      if (fds[0].revents == 0) return ReadResult::kClosed;
    }
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadResult::kClosed;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return ReadResult::kDone;
}

// The failure message's texts; a length beyond these is no message of ours.
constexpr uint32_t kMaxText = 65536;
constexpr uint32_t kMaxEntryPoints = 64;

void AppendCount(std::string* message, uint32_t count) {
  message->append(reinterpret_cast<const char*>(&count), sizeof count);
}

void AppendText(std::string* message, const std::string& text) {
  AppendCount(message, static_cast<uint32_t>(text.size()));
  message->append(text);
}

// The binding's failure as the worker sends it, after the 'F'.
std::string FailureMessage(const CardBindingFailure& failure) {
  std::string message(1, static_cast<char>(failure.kind));
  AppendText(&message, failure.library);
  AppendText(&message, failure.cause);
  AppendText(&message, failure.folder);
  AppendCount(&message, static_cast<uint32_t>(failure.missingEntryPoints.size()));
  for (const std::string& name : failure.missingEntryPoints) AppendText(&message, name);
  return message;
}

// Reads what FailureMessage wrote; a kind, length or count out of range is
// kGarbled.
ReadResult ReadCount(int fd, uint32_t* count, uint32_t limit, Clock::time_point deadline) {
  const ReadResult r = ReadAll(fd, count, sizeof *count, deadline);
  return r == ReadResult::kDone && *count > limit ? ReadResult::kGarbled : r;
}

ReadResult ReadText(int fd, std::string* text, Clock::time_point deadline) {
  uint32_t size = 0;
  ReadResult r = ReadCount(fd, &size, kMaxText, deadline);
  if (r != ReadResult::kDone) return r;
  text->resize(size);
  return ReadAll(fd, text->data(), size, deadline);
}

ReadResult ReadFailure(int fd, CardBindingFailure* failure, Clock::time_point deadline) {
  uint8_t kind = 0;
  ReadResult r = ReadAll(fd, &kind, 1, deadline);
  if (r != ReadResult::kDone) return r;
  using Kind = CardBindingFailure::Kind;
  if (kind != static_cast<uint8_t>(Kind::kLibraryNotFound) && kind != static_cast<uint8_t>(Kind::kLibraryNotLoadable) &&
      kind != static_cast<uint8_t>(Kind::kEntryPointsMissing))
    return ReadResult::kGarbled;
  failure->kind = static_cast<Kind>(kind);
  for (std::string* text : {&failure->library, &failure->cause, &failure->folder})
    if ((r = ReadText(fd, text, deadline)) != ReadResult::kDone) return r;
  uint32_t count = 0;
  if ((r = ReadCount(fd, &count, kMaxEntryPoints, deadline)) != ReadResult::kDone) return r;
  failure->missingEntryPoints.assign(count, std::string());
  for (std::string& name : failure->missingEntryPoints)
    if ((r = ReadText(fd, &name, deadline)) != ReadResult::kDone) return r;
  return ReadResult::kDone;
}

// Descriptors well above the ones the worker is given, so that the
// file actions' dup2 always copies (a dup2 onto itself would keep the
// close-on-exec flag and the worker would find the descriptor closed).
UniqueFd HighCopy(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 10)); }

// A descriptor that becomes readable when the process has ended (Linux
// 5.3 and later); empty where the system has none, and then the end is
// looked for every 10 ms.
UniqueFd PidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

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
    // does not (a library hanging in its clean-up) is ended. Its own end is
    // awaited, not the end of its answer pipe, which a process the library
    // started may hold as long as it lives.
    requests_.Reset();
    if (!EndsBy(Clock::now() + kCardCallLimit)) ::kill(pid_, SIGKILL);
    Reap();
  }

  const std::optional<CardBindingFailure>& BindingFailure() const override { return binding_failure_; }
  std::optional<std::string> Failure() const override { return failure_; }

  int8_t WriteCardData(uint8_t* block) override {
    uint8_t request[1 + CardParamBlock::kSize];
    request[0] = 'W';
    std::memcpy(request + 1, block, CardParamBlock::kSize);
    uint8_t answer[2 + CardParamBlock::kSize];
    // No answer (Failure() says why) or one that is not WriteCardData's:
    // taken as an issuer that is not connected, as an unbound library is.
    if (!Call("WriteCardData", request, sizeof request, answer, sizeof answer) || answer[0] != 'w')
      return static_cast<int8_t>(CardIssuerCode::kNotConnected);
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
      NotLoaded(u8"无法启动发卡器进程（" + std::string(std::strerror(errno)) + u8"）");
      return;
    }
    answers_ = std::move(answerRead);
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
      NotLoaded(u8"找不到本程序的可执行文件");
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
      NotLoaded(u8"无法启动发卡器进程（" + std::string(std::strerror(spawned)) + u8"）");
      return;
    }
    requestRead.Reset();
    answerWrite.Reset();
    ended_ = PidDescriptor(pid_);

    // The binding's answer, whole, within one time limit.
    const auto deadline = Clock::now() + kCardCallLimit;
    uint8_t kind = 0;
    ReadResult r = ReadAll(answers_.Get(), &kind, 1, deadline, ended_.Get());
    if (r == ReadResult::kDone && kind == 'R') return;
    CardBindingFailure failure;
    if (r == ReadResult::kDone && kind == 'F' &&
        (r = ReadFailure(answers_.Get(), &failure, deadline)) == ReadResult::kDone) {
      binding_failure_ = std::move(failure);
      return;
    }
    if (r == ReadResult::kDone || r == ReadResult::kGarbled) {
      // Something other than an answer: the library wrote on the worker's
      // descriptor itself. The worker may be waiting for requests now.
      ::kill(pid_, SIGKILL);
      Reap();
      NotLoaded(u8"加载时发卡器进程的应答无法识别");
      return;
    }
    // The library hung or crashed while it was being loaded. A pipe closed
    // by a worker that still runs (a library that closed the descriptor)
    // gets the same time limit as a silent one.
    if (r == ReadResult::kClosed && !EndsBy(deadline)) r = ReadResult::kTimedOut;
    if (r == ReadResult::kTimedOut) ::kill(pid_, SIGKILL);
    NotLoaded(r == ReadResult::kTimedOut ? u8"加载时超过 " + std::to_string(kCardCallLimit.count()) + u8" 秒没有完成"
                                         : u8"加载时崩溃（" + Reap() + u8"）");
  }

  // The worker could not load the library: the session's own account.
  void NotLoaded(const std::string& why) {
    CardBindingFailure failure;
    failure.kind = CardBindingFailure::Kind::kLibraryNotLoadable;
    failure.library = shown_;
    failure.cause = why;
    binding_failure_ = std::move(failure);
  }

  // One request and its answer within the time limit; false (with the
  // failure kept) when none came.
  bool Call(const char* function, const uint8_t* request, std::size_t requestSize, uint8_t* answer,
            std::size_t answerSize) {
    if (failure_ || pid_ <= 0) return false;
    const auto deadline = Clock::now() + kCardCallLimit;
    const ReadResult r = WriteAll(requests_.Get(), request, requestSize)
                             ? ReadAll(answers_.Get(), answer, answerSize, deadline, ended_.Get())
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

  // Whether the worker has ended by `deadline`; it stays to be reaped.
  bool EndsBy(Clock::time_point deadline) const {
    for (;;) {
      siginfo_t info{};
      const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || info.si_pid != 0) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      if (ended_) {
        pollfd pfd{ended_.Get(), POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(left));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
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
  UniqueFd ended_;  // readable once the worker has ended; empty without pidfd
  pid_t pid_ = 0;
  std::optional<CardBindingFailure> binding_failure_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<CardIssuerSession> OpenCardIssuer(const std::string& file, const std::string& shownName) {
  return std::make_unique<WorkerSession>(file, shownName);
}

int RunCardWorker(const std::vector<std::string>& args) {
  if (args.size() != 3) return 2;
  const CCardIssuerLib lib(args[1], args[2]);
  if (const auto& failure = lib.Failure()) {
    const std::string message = 'F' + FailureMessage(*failure);
    WriteAll(kAnswerFd, message.data(), message.size());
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
