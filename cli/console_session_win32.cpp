// The Windows console. The tool writes UTF-8 through the C runtime
// everywhere; a console shows that garbled unless its code page is UTF-8
// (and Wine's shows it garbled even then), and setting the code page would
// leave the user's console changed after the tool ends. So standard output
// and error, where they are a console, are led into a pipe whose far end a
// thread reads and hands to the console as UTF-16 (WriteConsoleW). Files
// and pipes get the UTF-8 bytes untouched.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <string_view>
#include <thread>

#include "cli/console_session.h"
#include "cli/own_console_win32.h"
#include "common/wide_text_win32.h"

namespace veltrane::cli {

namespace {

constexpr char kClearToEnd[] = "\x1b[K";

// The arguments as the user typed them, from the UTF-16 command line.
std::vector<std::string> WideArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(NarrowFromWide(wide[i]));
  LocalFree(wide);
  return args;
}

HANDLE ConsoleOf(DWORD stdHandle) {
  const HANDLE h = GetStdHandle(stdHandle);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return nullptr;
  return h;
}

// Length of the end of `text` that may be the start of an unfinished UTF-8
// sequence or of ESC [ K, to be kept for the next read.
std::size_t UnfinishedTail(std::string_view text) {
  std::size_t keep = 0;
  // ESC or ESC [ at the very end.
  if (!text.empty() && text.back() == '\x1b') keep = 1;
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\x1b[") keep = 2;
  if (keep) return keep;
  // A lead byte whose continuation bytes have not all come.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool ShowsHelpAndWaits(unsigned long consoleProcesses, std::size_t argumentCount) {
  // 0 is no answer (Wine's): the console may be a shell's, and a tool that
  // waited there would hang a script.
  return consoleProcesses == 1 && argumentCount == 0;
}

struct ConsoleSession::Console {
  HANDLE console = nullptr;  // where the text goes
  DWORD oldMode = 0;
  bool vt = false;           // the console takes ESC [ K itself
  bool outIsConsole = false, errIsConsole = false;
  int savedOut = -1, savedErr = -1;  // the original descriptors 1 and 2
  int pipeWrite = -1;
  HANDLE pipeRead = nullptr;
  std::thread pump;

  void Pump() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(pipeRead, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      pending.append(buffer, got);
      const std::size_t keep = UnfinishedTail(pending);
      std::string ready = pending.substr(0, pending.size() - keep);
      pending.erase(0, pending.size() - keep);
      if (!vt) {
        // Without the sequence the carriage return alone overwrites the
        // progress line (its text only grows).
        for (std::size_t at; (at = ready.find(kClearToEnd)) != std::string::npos;)
          ready.erase(at, sizeof kClearToEnd - 1);
      }
      Write(ready);
    }
    Write(pending);
  }

  void Write(const std::string& utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                         &written, nullptr) ||
          written == 0)
        return;
      done += written;
    }
  }
};

ConsoleSession::ConsoleSession(int argc, char** argv)
    : args_(WideArguments(argc, argv)), console_(std::make_unique<Console>()) {
  Console& c = *console_;
  const HANDLE out = ConsoleOf(STD_OUTPUT_HANDLE);
  const HANDLE err = ConsoleOf(STD_ERROR_HANDLE);
  c.outIsConsole = out != nullptr;
  c.errIsConsole = err != nullptr;
  c.console = out ? out : err;
  if (!c.console) return;
  int fds[2] = {-1, -1};
  if (_pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) != 0) {
    c.console = nullptr;
    return;
  }
  c.pipeRead = reinterpret_cast<HANDLE>(_get_osfhandle(fds[0]));
  c.pipeWrite = fds[1];
  if (GetConsoleMode(c.console, &c.oldMode))
    c.vt = SetConsoleMode(c.console, c.oldMode | ENABLE_PROCESSED_OUTPUT |
                                         ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  std::fflush(stdout);
  std::fflush(stderr);
  if (c.outIsConsole) {
    c.savedOut = _dup(1);
    _dup2(c.pipeWrite, 1);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  }
  if (c.errIsConsole) {
    c.savedErr = _dup(2);
    _dup2(c.pipeWrite, 2);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  // Taking descriptors 1 and 2 over closed the handles they had: the text
  // goes to the copy kept to give them back.
  c.console = reinterpret_cast<HANDLE>(_get_osfhandle(c.outIsConsole ? c.savedOut : c.savedErr));
  c.pump = std::thread([fd = fds[0], &c] {
    c.Pump();
    _close(fd);
  });
}

ConsoleSession::~ConsoleSession() {
  Console& c = *console_;
  if (!c.console) return;
  // Standard output is not touched here: the run closed it (FinishOutput,
  // its one owner), and a closed FILE* must not be flushed again. Taken
  // over, it was unbuffered, so nothing of it waits in the C runtime.
  std::fflush(stderr);
  // Every descriptor on the pipe's near end closed: the pump reads the rest
  // and ends. The kept copies are closed only after it has: the pump still
  // writes the last text through one of them, and a handle closed under it
  // loses that text without a word.
  if (c.savedOut >= 0) _dup2(c.savedOut, 1);
  if (c.savedErr >= 0) _dup2(c.savedErr, 2);
  _close(c.pipeWrite);
  if (c.pump.joinable()) c.pump.join();
  if (c.vt) SetConsoleMode(c.console, c.oldMode);
  if (c.savedOut >= 0) _close(c.savedOut);
  if (c.savedErr >= 0) _close(c.savedErr);
}

bool ConsoleSession::StartedOnItsOwnConsole() const {
  DWORD processes[2] = {0, 0};
  const DWORD count = GetConsoleProcessList(processes, 2);
  return ShowsHelpAndWaits(count, args_.size());
}

void ConsoleSession::WaitForKey() const {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return;
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

bool ConsoleSession::IsTerminal(FILE* stream) const {
  if (stream == stdout && console_->outIsConsole) return true;
  if (stream == stderr && console_->errIsConsole) return true;
  return _isatty(_fileno(stream)) != 0;
}

}  // namespace veltrane::cli

namespace veltrane::cli {

// The C runtime of a program started without a console or with its handles
// closed writes into nothing rather than into another file.
void GuardStandardStreams(OutputCheck&) {}

}  // namespace veltrane::cli
