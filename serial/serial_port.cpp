#include "serial/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "serial/failure_text.h"
#include "serial/net_port.h"
#include "serial/port_cause.h"
#include "serial/port_url.h"
#include "serial/port_list.h"

namespace veltrane {

namespace {

// A wait that keeps failing must not turn the event thread into a busy loop:
// after a failed wait it rests this long (or until shutdown) before waiting
// again.
constexpr std::chrono::seconds kWaitFailurePause{1};

}  // namespace

CSerialPort::CSerialPort(PortResolver resolver)
    : CSerialPort(std::move(resolver), CreateSystemPortDevice()) {}

CSerialPort::CSerialPort(PortResolver resolver, std::unique_ptr<PortDevice> device)
    : resolver_(std::move(resolver)), device_(std::move(device)) {}

CSerialPort::~CSerialPort() { ClosePort(); }

std::string CSerialPort::DevicePath(int portNumber) const {
  if (portNumber <= 0) return {};  // 0 is "no port" throughout the tool
  return resolver_ ? resolver_(portNumber) : DevicePathForPort(portNumber);
}

void CSerialPort::StopEventThread() {
  // Signal first, then cancel: a notification in flight gives up, so the
  // thread reaches its wait, sees the signal and ends.
  device_->SignalShutdown();
  shutdown_token_.Cancel();
  if (thread_.joinable()) thread_.join();
}

bool CSerialPort::OpenPort(PortOwner* owner, int portNumber) {
  return OpenPort(owner, portNumber, DevicePath(portNumber));
}

bool CSerialPort::OpenPort(PortOwner* owner, int portNumber, const std::string& path) {
  if (abandoned_.load()) {
    last_open_error_ = {PortCause::kCancelled, 0};
    return false;
  }
  StopEventThread();

  if (const int error = device_->PrepareSignals(); error != 0) {
    last_open_error_ = OpenError(error);
    return false;
  }
  shutdown_token_.Reset();

  owner_ = owner;
  port_number_ = portNumber;
  port_url_ = IsPortUrl(path) ? path : std::string();

  std::optional<PortFailure> failure;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    device_->Close();
    if (owner == nullptr) {
      last_open_error_ = {PortCause::kCancelled, 0};  // nobody to open it for
      return false;
    }
    if (path.empty()) {
      last_open_error_ = {PortCause::kNoDevice, 0};
      return false;
    }
    if (const std::optional<PortError> error = device_->Open(path)) {
      last_open_error_ = *error;
      return false;
    }
    // A device server's connect or negotiation may have taken seconds, and
    // the owner may have left meanwhile: nobody would close what opened.
    if (abandoned_.load()) {
      device_->Close();
      last_open_error_ = {PortCause::kCancelled, 0};
      return false;
    }
    last_open_error_ = {};
    // Received characters are the one event monitored, so every wake-up of
    // the device is a drain and no other notification is ever sent.
    failure = device_->Configure(kEventRxChar);
    if (abandoned_.load()) {
      device_->Close();
      last_open_error_ = {PortCause::kCancelled, 0};
      return false;
    }
    device_->Purge();
  }
  // Shown outside the lock: a box runs the owner's event loop, and nothing
  // there may find the port locked.
  if (failure) ReportFailure(*failure);
  return true;
}

void CSerialPort::StartEventThread() {
  if (thread_alive_.load() || !device_->HasSignals()) return;
  if (thread_.joinable()) thread_.join();  // an earlier thread that has already ended
  // Set here rather than by the thread itself, so that the flag never reads
  // false between the start and the thread's first instruction.
  thread_alive_.store(true);
  try {
    thread_ = std::thread([this] {
      exit_code_.store(EventThreadMain());
      thread_alive_.store(false);
    });
  } catch (const std::system_error& error) {
    // Out of threads: the port stays open but deaf, and the user is told.
    thread_alive_.store(false);
    ReportFailure(PortFailure{"StartEventThread()", LineError(error.code().value())});
  }
}

void CSerialPort::RequestShutdown() {
  device_->SignalShutdown();
  shutdown_token_.Cancel();
}

void CSerialPort::Abandon() {
  // Set before the shutdown cancels the token: an OpenPort on another thread
  // resets the token as it starts, so a failure box it is about to show
  // either sees the flag or finds the token cancelled, and never waits for
  // an owner that is gone.
  abandoned_.store(true);
  RequestShutdown();
}

void CSerialPort::ClosePort() {
  StopEventThread();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  device_->Close();
}

void CSerialPort::QueueWrite(const uint8_t* block, std::size_t length) {
  // The event thread holds the lock for the whole of a write, so this waits
  // until a write in progress has finished before touching the buffer.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  length = std::min(length, kWriteBufferSize);
  if (length > 0) std::memcpy(write_buffer_.data(), block, length);
  write_size_ = length;
  write_pending_.store(true);
  device_->SignalWrite();
}

bool CSerialPort::IsOpen() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return device_->IsOpen();
}

int CSerialPort::EventThreadMain() {
  bool watching = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    watching = device_->IsOpen();
    if (watching) device_->Purge();
  }
  const PortDevice::Reporter report = [this](const PortFailure& f) { ReportFailure(f); };

  // Only for an owner that awaits bytes (PortOwner::BytesAwaited): after a
  // delivery, for how many bytes' time the device is left unread.
  std::size_t rest = 0;
  for (;;) {
    const std::size_t rested = rest;
    const PortWakeResult wake = rested > 0 ? device_->Rest(kLineByteTime * static_cast<int64_t>(rested), report)
                                           : device_->Wait(watching, report);
    rest = 0;
    wake_ups_.fetch_add(1);
    switch (wake.what) {
      case PortWake::kShutdown: {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        device_->Close();
        return kEventThreadExitCode;
      }
      case PortWake::kReceived:
        rest = HandlePortEvent(wake.hangUp, watching, rested);
        break;
      case PortWake::kWrite:
        // Received bytes go before a write: a rest did not look at them.
        if (rested > 0) HandlePortEvent(std::nullopt, watching, rested);
        WriteBlock();
        break;
      case PortWake::kFailed:
        shutdown_token_.SleepFor(kWaitFailurePause);
        break;
      case PortWake::kIdle:
        break;  // counted above, and nothing else
    }
  }
}

std::size_t CSerialPort::HandlePortEvent(const std::optional<PortFailure>& hangUpSeen, bool& watching,
                                         std::size_t rested) {
  std::size_t delivered = 0;
  std::optional<PortFailure> hangUp = DrainReceiveQueue(&delivered);
  if (hangUpSeen) hangUp = hangUpSeen;
  if (hangUp) {
    // A device that hung up (an adapter pulled out) stays "ready" forever.
    // Say so once and stop watching it; shutdown and writes still work.
    watching = false;
    ReportFailure(*hangUp);
  }
  PortOwner* owner = owner_;
  if (delivered == 0 || !watching || owner == nullptr || abandoned_.load()) return 0;
  // Fewer bytes than a rest was for: the line is behind its pace, and what
  // is still to come is best taken as it comes.
  if (delivered < rested) return 0;
  // The bytes the owner still needs cannot cross the line any faster; a
  // wake-up for each of them would find it still waiting. The last of them
  // is taken as it comes: a rest that ends after it came would pass on the
  // delay of the wake-up it began with.
  const std::size_t awaited = owner->BytesAwaited();
  return awaited > 1 ? std::min(awaited - 1, kMostBytesRested) : 0;
}

std::optional<PortFailure> CSerialPort::DrainReceiveQueue(std::size_t* delivered) {
  for (;;) {
    // What the device holds is read in one call and handed to the owner's
    // thread in one visit: each byte still gets its own notification, in
    // arrival order, and this thread still waits until all are handled. A
    // call or a visit per byte would cap the receive path at a few times the
    // line rate.
    std::array<uint8_t, kReceiveBatch> bytes;
    PortRead read;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      read = device_->Read(bytes.data(), bytes.size());
    }
    reads_.fetch_add(1);
    switch (read.kind) {
      case PortRead::kData:
        if (!NotifyReceived(bytes.data(), std::min(read.count, bytes.size())))
          return std::nullopt;  // shutting down
        *delivered += read.count;
        break;  // more may have come meanwhile
      case PortRead::kEmpty:
        return std::nullopt;
      case PortRead::kHangUp:
        return read.failure;
      case PortRead::kFailed:
        // A failed read fills no byte, so nothing is delivered for it.
        ReportFailure(read.failure);
        return std::nullopt;
    }
  }
}

void CSerialPort::WriteBlock() {
  std::optional<PortFailure> failure;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Cleared under the lock: a block queued from here on waits for this
    // write and then asks for a write of its own; one queued before is the
    // one written now and asks for nothing more.
    device_->ResetWrite();
    writes_started_.fetch_add(1);
    // Stale bytes of an earlier exchange must not be read as the answer to
    // this request.
    device_->Purge();
    failure = device_->Write(write_buffer_.data(), write_size_);
  }
  // Pending until the failure is reported: whoever waits for the write then
  // finds it.
  PortOwner* owner = owner_;
  if (failure && (!failure->writeStalled || (owner != nullptr && owner->ReportsStalledWrites())))
    ReportFailure(*failure);
  write_pending_.store(false);
  if (owner != nullptr && !abandoned_.load()) owner->OnWriteEnded();
}

bool CSerialPort::NotifyReceived(const uint8_t* bytes, std::size_t count) {
  PortOwner* owner = owner_;
  if (owner == nullptr || abandoned_.load()) return false;
  const intptr_t port = port_number_;
  return owner->PortCall().Run(
      [&] {
        for (std::size_t i = 0; i < count; ++i) owner->OnPortMessage(WM_PORT_RXCHAR, bytes[i], port);
      },
      shutdown_token_);
}

void CSerialPort::ReportFailure(const PortFailure& failure) {
  PortOwner* owner = owner_;
  if (owner == nullptr || abandoned_.load()) return;
  // A device server named on the command line has no COM number: its URL
  // says which port failed.
  // The system's own text for its code; an answer of a device server
  // (COM-PORT refused, another line set) has no code, and is told in its
  // Chinese words instead.
  const std::string why =
      HasSystemCode(failure.error) ? SystemErrorText(failure.error.system) : LineCauseText(failure.error);
  const std::string text = port_number_ == 0 && !port_url_.empty()
                               ? FormatFailureText(failure.operation, why, port_url_)
                               : FormatFailureText(failure.operation, why, port_number_);
  owner->PortCall().Run(
      [&] {
        if (owner->TakePortFailure(failure)) return;
        if (MessageBoxes* boxes = owner->PortMessageBoxes()) boxes->Show(text, kFailureCaption, BoxIcon::kError);
      },
      shutdown_token_);
}

}  // namespace veltrane
