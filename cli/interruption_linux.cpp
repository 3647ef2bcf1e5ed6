// The signals arrive on a descriptor (signalfd) that a thread of its own
// watches, beside an eventfd that ends it; they are blocked in every thread,
// so none of them can end the process before the ports are given back.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "common/unique_fd.h"

namespace veltrane::cli {

const char kStopRequests[] = u8"Ctrl-C、SIGTERM 或 SIGHUP";

struct Interruption::Platform {
  sigset_t stopping{};
  sigset_t previous{};
  struct sigaction previousPipe {};
  UniqueFd signals;
  UniqueFd wake;
  std::thread watcher;
};

Interruption::Interruption() : platform_(std::make_unique<Platform>()) {
  Platform& p = *platform_;
  sigemptyset(&p.stopping);
  sigaddset(&p.stopping, SIGINT);
  sigaddset(&p.stopping, SIGTERM);
  sigaddset(&p.stopping, SIGHUP);
  // Made before any other thread, so all of them inherit the mask.
  pthread_sigmask(SIG_BLOCK, &p.stopping, &p.previous);
  // A reader of the output that went away is a failed write, reported as
  // one, not a death that leaves the ports as they were.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &p.previousPipe);
  p.signals = UniqueFd(::signalfd(-1, &p.stopping, SFD_CLOEXEC));
  p.wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
  // Without a watcher the signals would stay blocked and unheard, and a
  // run that waits (a card batch, a reader that does not answer) could not
  // be stopped at all: they get their usual effect back instead.
  const auto unheard = [&p] {
    pthread_sigmask(SIG_SETMASK, &p.previous, nullptr);
    p.signals.Reset();
  };
  if (!p.signals || !p.wake) {
    unheard();
    return;
  }
  try {
    p.watcher = std::thread([this] {
      Platform& q = *platform_;
      pollfd fds[2] = {{q.signals.Get(), POLLIN, 0}, {q.wake.Get(), POLLIN, 0}};
      int heard = 0;
      for (;;) {
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (::read(q.signals.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        // The first request ends the run in order. A second one means the
        // run is stuck where no request reaches it (a write to a pipe that
        // nobody reads, say): the tool ends at once, and the system closes
        // its ports and gives their exclusive mode back.
        // exit_group rather than _exit: sanitizer runtimes wrap _exit to
        // flush standard output first, which would wait for the very write
        // that is stuck.
        if (++heard >= 2) ::syscall(SYS_exit_group, kExitInterrupted);
        Request();
      }
    });
  } catch (const std::system_error&) {
    unheard();
  }
}

Interruption::~Interruption() {
  Platform& p = *platform_;
  if (p.watcher.joinable()) {
    const uint64_t one = 1;
    while (::write(p.wake.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    p.watcher.join();
  }
  sigaction(SIGPIPE, &p.previousPipe, nullptr);
  // A signal that came while the run ended is pending still: it takes its
  // usual effect now that the ports are closed.
  pthread_sigmask(SIG_SETMASK, &p.previous, nullptr);
}

}  // namespace veltrane::cli
