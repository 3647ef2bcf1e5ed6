// Opens the window's port on a worker thread, for ports whose open may take
// seconds (a serial device server: a name lookup, a connect, a negotiation),
// so that the user-interface thread never waits for the network. The outcome
// comes back to the user-interface thread through the one hand-over, UiCall,
// and is dropped when the window goes away first.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "common/cancel_token.h"
#include "common/ui_call.h"
#include "serial/serial_port.h"

namespace veltrane {

class PortOpener {
 public:
  // Runs on the user-interface thread with what OpenPort returned.
  using Done = std::function<void(bool opened)>;

  // `call` posts to the user-interface thread (it has a poster).
  explicit PortOpener(const UiCall& call) : call_(call) {}
  // Abandons an open in progress (see Abandon).
  ~PortOpener();
  PortOpener(const PortOpener&) = delete;
  PortOpener& operator=(const PortOpener&) = delete;

  // On the user-interface thread, while nothing is pending: runs
  // port.OpenPort(owner, number, path) on a worker thread, then `done` on the
  // user-interface thread. Until `done` has run the port is the worker's: the
  // caller leaves it alone. `done` must not start another open. Without a
  // thread to spare the open runs here and now instead.
  void Start(CSerialPort& port, PortOwner* owner, int number, std::string path, Done done);

  // True from Start until `done` has returned (user-interface thread only).
  bool Pending() const { return pending_; }

  // The window is going away: `done` will not run, the port is abandoned
  // and closed again if it opened, and the worker has ended when this
  // returns. The wait is the device's own: a connect or a
  // negotiation already started ends within its limit.
  void Abandon();

 private:
  const UiCall& call_;
  CancelToken token_;
  std::thread worker_;
  CSerialPort* port_ = nullptr;
  bool pending_ = false;
};

}  // namespace veltrane
