/*
 * POSIX side of the console session: arguments are argv after the program name, terminal checks
 * use isatty, the own-console and key-wait hooks do nothing, and closed standard descriptors are
 * reopened on /dev/null.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/console_session.h"

namespace veltrane::cli {

struct ConsoleSession::Console {};

ConsoleSession::ConsoleSession(int argc, char** argv) : args_(argv + 1, argv + argc) {}

ConsoleSession::~ConsoleSession() = default;

bool ConsoleSession::IsTerminal(FILE* stream) const { return ::isatty(::fileno(stream)) == 1; }

bool ConsoleSession::StartedOnItsOwnConsole() const { return false; }

void ConsoleSession::WaitForKey() const {}

void GuardStandardStreams(OutputCheck& check) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // Only a descriptor fcntl reports as EBADF (closed) is reopened; any other error leaves it
    // alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // A number other than fd is closed again; a failed open leaves fd closed.
    if (null != fd && null >= 0) ::close(null);
    if (fd == STDOUT_FILENO) check.Failed(EBADF);
  }
}

}  // namespace veltrane::cli
