/*
 * Puts a local device and a network device behind one PortDevice. Each Open picks one of them by
 * whether the path is a port URL, and every later device call goes to that one. Signals are set
 * and reset on both, so a shutdown or write request reaches whichever device is waiting. The local
 * device is active until the first Open, and CreateSystemPortDevice pairs the platform device with
 * the network one.
 */
#include <memory>

#include "serial/net_port.h"
#include "serial/port_url.h"

namespace veltrane {

namespace {

class SwitchingPortDevice final : public PortDevice {
 public:
  SwitchingPortDevice(std::unique_ptr<PortDevice> local, std::unique_ptr<PortDevice> network)
      : local_(std::move(local)), network_(std::move(network)), active_(local_.get()) {}

  int PrepareSignals() override {
    if (const int error = local_->PrepareSignals(); error != 0) return error;
    return network_->PrepareSignals();
  }
  // True only when both have their signals, since either can become the active device at the next
  // Open.
  bool HasSignals() const override { return local_->HasSignals() && network_->HasSignals(); }
  void SignalShutdown() override {
    local_->SignalShutdown();
    network_->SignalShutdown();
  }
  void SignalWrite() override {
    local_->SignalWrite();
    network_->SignalWrite();
  }
  void ResetWrite() override {
    local_->ResetWrite();
    network_->ResetWrite();
  }

  // Closes the device used so far before switching, so reopening by URL after a path does not
  // leave the tty open; Close does nothing when that device is not open.
  std::optional<PortError> Open(const std::string& path) override {
    active_->Close();
    active_ = IsPortUrl(path) ? network_.get() : local_.get();
    return active_->Open(path);
  }
  bool IsOpen() const override { return active_->IsOpen(); }
  void Close() override { active_->Close(); }
  std::optional<PortFailure> Configure(uint32_t eventMask) override {
    return active_->Configure(eventMask);
  }
  void Purge() override { active_->Purge(); }
  PortWakeResult Wait(bool watchDevice, const Reporter& report) override {
    return active_->Wait(watchDevice, report);
  }
  PortWakeResult Rest(std::chrono::nanoseconds length, const Reporter& report) override {
    return active_->Rest(length, report);
  }
  PortRead Read(uint8_t* buffer, std::size_t capacity) override {
    return active_->Read(buffer, capacity);
  }
  std::optional<PortFailure> Write(const uint8_t* data, std::size_t length) override {
    return active_->Write(data, length);
  }

 private:
  std::unique_ptr<PortDevice> local_;
  std::unique_ptr<PortDevice> network_;
  PortDevice* active_;
};

}  // namespace

std::unique_ptr<PortDevice> CreateSwitchingPortDevice(std::unique_ptr<PortDevice> local,
                                                      std::unique_ptr<PortDevice> network) {
  return std::make_unique<SwitchingPortDevice>(std::move(local), std::move(network));
}

std::unique_ptr<PortDevice> CreateSystemPortDevice() {
  return CreateSwitchingPortDevice(CreatePortDevice(), CreateNetPortDevice());
}

}  // namespace veltrane
