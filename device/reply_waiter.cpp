#include "device/reply_waiter.h"

#include <array>

#include "device/device_report.h"
#include "device/frames.h"

namespace veltrane {

bool ReplyWaiter::Step() {
  switch (state_) {
    case State::kHuntHeader:
      HuntHeader();
      return false;
    case State::kAwaitFrame:
      AwaitFrame();
      return false;
    case State::kDispatch:
      Dispatch();
      return true;
  }
  return false;
}

void ReplyWaiter::HuntHeader() {
  if (ring_.Held() < 4) return;
  const uint8_t header = *ring_.Peek(0);
  const uint8_t length = *ring_.Peek(1);
  if (header == kReplyHeader && length >= kMinFrameLength && length <= kWorkingCopySize) {
    length_ = length;
    state_ = State::kAwaitFrame;
    return;
  }
  ring_.Consume(1);
}

void ReplyWaiter::AwaitFrame() {
  const std::size_t write = ring_.WritePos();
  const std::size_t start = ring_.ReadPos();
  if (ReceiveRing::Distance(start, write) < length_) return;

  std::array<uint8_t, kWorkingCopySize> copy{};
  for (std::size_t i = 0; i < length_; ++i) copy[i] = ring_.At(start + i);

  const std::size_t span = length_ - 2;
  const bool ok = FrameChecksum(copy.data(), span) == copy[span] && copy[2] == 0xFA &&
                  copy[4] == 0x01;
  if (ok) {
    state_ = State::kDispatch;
    return;
  }
  ring_.ConsumeTo(write);
  state_ = State::kHuntHeader;
}

void ReplyWaiter::Dispatch() {
  // A frame shorter than six bytes has no command byte of its own; whatever
  // follows it in the ring is not read as one.
  const auto command = ring_.Peek(5);
  if (command && *command == kCommandSettings)
    ReportDeviceReply(ring_, ReceiveRing::Wrap(ring_.ReadPos() + 6), log_);
  ring_.Discard();
}

int ReplyWaiter::Run(const std::function<bool(int)>& sleep) {
  log_.SetText(u8"数据已经发送");
  state_ = State::kHuntHeader;
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    const bool dispatched = Step();
    if (!sleep(poll) || dispatched) break;
  }
  return 0;
}

void ReplyWaiterThread::Start(ReceiveRing& ring, LogSink& log) {
  Stop();
  token_.Reset();
  running_.store(true);
  thread_ = std::thread([this, &ring, &log] {
    ReplyWaiter waiter(ring, log);
    waiter.Run([this](int) { return token_.SleepFor(ReplyWaiter::kPollInterval); });
    running_.store(false);
  });
}

void ReplyWaiterThread::Stop() {
  if (!thread_.joinable()) return;
  token_.Cancel();
  thread_.join();
}

bool ReplyWaiterThread::Running() const { return running_.load(); }

}  // namespace veltrane
