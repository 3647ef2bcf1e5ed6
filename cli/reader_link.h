// One reader on one serial port, for the command-line tool: the real port,
// the device transaction the window uses, no user-interface thread (received
// bytes go into the ring straight from the port's thread), no pause before a
// request, and the waiter paced by what arrives (WaiterPacing::kByArrival):
// it steps as soon as the bytes it needs are there, ends as soon as the
// answer is in, and at once when the line fails. The port's thread, told
// how many bytes the waiter still needs, leaves the line unread while they
// cross it and takes them in one piece.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/reader_steps.h"
#include "common/ui_call.h"
#include "device/device_transaction.h"
#include "serial/serial_port.h"

namespace veltrane::cli {

class ReaderTrace;

class ReaderLink final : public PortOwner, public ReaderChannel {
 public:
  // `resolver` maps port numbers to devices (empty: the system's port map);
  // `trace` may be null. The port to open as a ReaderChannel is COM
  // `portNumber`, or the device server `url` when one is given.
  explicit ReaderLink(ReaderTrace* trace = nullptr, PortResolver resolver = {}, int portNumber = 0,
                      std::string url = {});
  ~ReaderLink() override;
  ReaderLink(const ReaderLink&) = delete;
  ReaderLink& operator=(const ReaderLink&) = delete;

  // Opens the port and starts its thread. False with the window's words for
  // the cause in *error.
  bool Open(int portNumber, std::string* error) { return Open(portNumber, {}, error); }
  // With a URL: that device server, whatever the number.
  bool Open(int portNumber, const std::string& url, std::string* error);
  // The port given at construction.
  bool Open(std::string* error) override { return Open(port_number_, url_, error); }

  // One request and its answer; blocks until the waiter has ended and the
  // request has been written or given up on (or the link was abandoned).
  TransactionResult Read() override;
  TransactionResult Write(const DeviceSettings& record) override;

  // The first failure the port reported since it opened (a line that hung
  // up, a failed write), in Chinese with the system's text as a detail, if
  // any.
  std::optional<std::string> LineFailure() const override;

  // Ends the transaction in progress (and any later one) without an answer,
  // and the wait for a write that has not ended: the run is being
  // interrupted, or the line failed.
  void Abandon() override;

  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  const UiCall& PortCall() override { return inline_call_; }
  // Every failure is taken as a value; the port shows no box.
  bool TakePortFailure(const PortFailure& failure) override;
  bool ReportsStalledWrites() const override { return true; }
  // What the waiter still needs: the port's thread rests while those bytes
  // cross the line instead of waking for each.
  std::size_t BytesAwaited() override { return transaction_.BytesAwaited(); }
  void OnWriteEnded() override;

 private:
  TransactionResult Run();

  ReaderTrace* trace_;
  int port_number_;
  std::string url_;
  UiCall inline_call_;  // no poster: notifications run on the port's thread
  // Wakes Run when the port's write ends or the link is abandoned.
  std::mutex write_mutex_;
  std::condition_variable write_cv_;
  mutable std::mutex failure_mutex_;
  std::optional<std::string> failure_;
  // No answer can come any more (interrupted, or the line failed): every
  // wait, the current one and any later one, ends at once.
  std::atomic<bool> hopeless_{false};
  // The waiter's thread uses the transaction, the port's thread pushes into
  // it. The destructor stops the waiter, then the port, before either goes.
  DeviceTransaction transaction_;
  std::unique_ptr<CSerialPort> port_;
};

}  // namespace veltrane::cli
