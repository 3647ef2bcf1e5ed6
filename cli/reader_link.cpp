#include "cli/reader_link.h"

#include <chrono>

#include "cli/port_failure_text.h"
#include "cli/trace_log.h"

namespace veltrane::cli {

namespace {

// Beyond the longest write timeouts of a request (about 26 s for 25 bytes):
// only a guard against a port that never says its write ended.
constexpr std::chrono::seconds kStalledWriteLimit(60);

}  // namespace

bool ReaderLink::TakePortFailure(const PortFailure& failure) {
  const std::string text = LineFailureText(failure);
  {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    if (!failure_) failure_ = text;
  }
  if (trace_) trace_->OnLineFailure(text);
  // A line that failed brings no answer: the waiter need not wait out its
  // two seconds to find that out.
  Abandon();
  return true;
}

void ReaderLink::Abandon() {
  {
    std::lock_guard<std::mutex> lock(write_mutex_);
    hopeless_.store(true);
  }
  write_cv_.notify_all();
  transaction_.EndWait();
}

void ReaderLink::OnWriteEnded() {
  // Under the mutex, so that Run cannot test WritePending and then miss this.
  { std::lock_guard<std::mutex> lock(write_mutex_); }
  write_cv_.notify_all();
}

ReaderLink::ReaderLink(ReaderTrace* trace, PortResolver resolver, int portNumber, std::string url)
    : trace_(trace),
      port_number_(portNumber),
      url_(std::move(url)),
      // The port's thread pushes into the transaction's ring itself, so the
      // ring is emptied before the request leaves (RingProducer::kOtherThread).
      transaction_([this](const uint8_t* frame, std::size_t length) { port_->QueueWrite(frame, length); },
                   nullptr, RingProducer::kOtherThread),
      port_(std::make_unique<CSerialPort>(std::move(resolver))) {
  transaction_.SetPacing(WaiterPacing::kByArrival);
  transaction_.SetObserver(trace);
}

ReaderLink::~ReaderLink() {
  // The waiter first, then the port's thread, which pushes into the
  // transaction's ring.
  transaction_.Stop();
  port_.reset();
}

bool ReaderLink::Open(int portNumber, const std::string& url, std::string* error) {
  const bool opened =
      url.empty() ? port_->OpenPort(this, portNumber) : port_->OpenPort(this, portNumber, url);
  if (!opened) {
    *error = OpenFailureText(port_->LastOpenError());
    return false;
  }
  // A line that could not be set up (the window reports the step and keeps
  // the port open) gets no request from the tool: what it would send and
  // receive at the wrong settings means nothing.
  if (const auto failure = LineFailure()) {
    *error = *failure;
    return false;
  }
  port_->StartEventThread();
  return true;
}

TransactionResult ReaderLink::Read() {
  transaction_.StartRead();
  return Run();
}

TransactionResult ReaderLink::Write(const DeviceSettings& record) {
  transaction_.StartWrite(record);
  return Run();
}

TransactionResult ReaderLink::Run() {
  // Starting a transaction begins a new wait; one given up before that
  // (hopeless_ is set before EndWait) is ended again here.
  if (hopeless_.load()) transaction_.EndWait();
  TransactionResult result = transaction_.Wait();
  // A write the device has not completed ends within the port's write
  // timeouts, as a port error when it never completes: waited for, so that
  // the outcome tells the failure rather than a reader that did not answer.
  // An abandoned link (a stop request, a failed line) waits no longer: the
  // port's shutdown cuts the write short when the link goes.
  {
    std::unique_lock<std::mutex> lock(write_mutex_);
    write_cv_.wait_for(lock, kStalledWriteLimit, [this] { return hopeless_.load() || !port_->WritePending(); });
  }
  if (trace_) trace_->FlushReceived();
  return result;
}

std::optional<std::string> ReaderLink::LineFailure() const {
  std::lock_guard<std::mutex> lock(failure_mutex_);
  return failure_;
}

long ReaderLink::OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t) {
  if (message != WM_PORT_RXCHAR) return 0;
  const auto byte = static_cast<uint8_t>(wParam);
  if (trace_) trace_->OnReceived(byte);
  transaction_.Push(byte);
  return 0;
}

}  // namespace veltrane::cli
