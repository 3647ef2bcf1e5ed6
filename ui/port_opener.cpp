#include "ui/port_opener.h"

#include <system_error>
#include <utility>

namespace veltrane {

PortOpener::~PortOpener() { Abandon(); }

void PortOpener::Start(CSerialPort& port, PortOwner* owner, int number, std::string path,
                       Done done) {
  // The last worker handed its outcome over and is on its way out.
  if (worker_.joinable()) worker_.join();
  port_ = &port;
  pending_ = true;
  try {
    // Copies: a thread that cannot start must leave them for the open below.
    worker_ = std::thread([this, &port, owner, number, path, done] {
      const bool opened = port.OpenPort(owner, number, path);
      const bool handedOver = call_.Run(
          [&] {
            // Still pending while `done` runs: a click that a box of its
            // own lets through starts no second open, which would wait
            // for this worker while the worker waits for `done`.
            done(opened);
            pending_ = false;
          },
          token_);
      // The window went first: the outcome is dropped, and a port that
      // opened all the same is closed here, while the window waits.
      if (!handedOver && opened) port.ClosePort();
    });
  } catch (const std::system_error&) {
    // Out of threads: the open still happens, the way a local port's does.
    pending_ = false;
    done(port.OpenPort(owner, number, path));
  }
}

void PortOpener::Abandon() {
  if (!worker_.joinable()) return;
  // The hand-over first, then the port: neither the outcome nor a failure
  // box the open would show can wait for this thread, which now waits for
  // the worker.
  token_.Cancel();
  if (pending_ && port_ != nullptr) port_->Abandon();
  worker_.join();
  pending_ = false;
}

}  // namespace veltrane
