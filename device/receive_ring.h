// The program's receive ring: 100 bytes, at most 99 held. One producer (the
// user-interface thread, Push) and one consumer (the reply waiter) share it
// without a lock: each position is moved by one side only and published with
// release, read by the other side with acquire.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace veltrane {

class ReceiveRing {
 public:
  static constexpr std::size_t kSize = 100;

  ReceiveRing() = default;
  ReceiveRing(const ReceiveRing&) = delete;
  ReceiveRing& operator=(const ReceiveRing&) = delete;

  // Producer side. Returns false (and drops the byte) when full.
  bool Push(uint8_t byte);

  // Drops everything held: R := W.
  void Discard();
  // Both positions back to the start. Only while no other thread uses the ring.
  void Reset();

  std::size_t ReadPos() const { return read_.load(std::memory_order_acquire); }
  std::size_t WritePos() const { return write_.load(std::memory_order_acquire); }
  // Bytes held between R and W as seen now.
  std::size_t Held() const;

  // Consumer side: the byte `offset` places after R, if it is held.
  std::optional<uint8_t> Peek(std::size_t offset) const;
  // The byte at absolute position pos (any value, wrapped); the caller makes
  // sure it lies between R and a W it has read.
  uint8_t At(std::size_t pos) const { return buffer_[pos % kSize]; }
  // Moves R forward by n (n never exceeds Held()).
  void Consume(std::size_t n);
  // Moves R to pos, a write position the consumer has read.
  void ConsumeTo(std::size_t pos);

  static std::size_t Wrap(std::size_t pos) { return pos % kSize; }
  static std::size_t Distance(std::size_t from, std::size_t to) {
    return (to + kSize - from) % kSize;
  }

 private:
  uint8_t buffer_[kSize] = {};
  std::atomic<std::size_t> read_{0};
  std::atomic<std::size_t> write_{0};
};

}  // namespace veltrane
