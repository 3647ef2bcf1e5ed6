/*
 * Implements a lock-free ring for one producer and one consumer: Push moves only the write
 * position, and the consumer methods move only the read position. One slot always stays empty, so
 * equal positions mean empty.
 */
#include "device/receive_ring.h"

namespace veltrane {

bool ReceiveRing::Push(uint8_t byte) {
  const std::size_t w = write_.load(std::memory_order_relaxed);
  const std::size_t next = Wrap(w + 1);
  // The ring is full when the next write position would reach R. For example, with R=0 and W=99,
  // next is 0, so 99 bytes is the most the ring can hold.
  if (next == read_.load(std::memory_order_acquire)) return false;
  buffer_[w] = byte;
  write_.store(next, std::memory_order_release);
  return true;
}

void ReceiveRing::Discard() {
  read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
}

void ReceiveRing::Reset() {
  read_.store(0, std::memory_order_relaxed);
  write_.store(0, std::memory_order_release);
}

std::size_t ReceiveRing::Held() const {
  const std::size_t r = read_.load(std::memory_order_relaxed);
  return Distance(r, write_.load(std::memory_order_acquire));
}

std::optional<uint8_t> ReceiveRing::Peek(std::size_t offset) const {
  if (offset >= Held()) return std::nullopt;
  return buffer_[Wrap(read_.load(std::memory_order_relaxed) + offset)];
}

void ReceiveRing::Consume(std::size_t n) {
  const std::size_t r = read_.load(std::memory_order_relaxed);
  read_.store(Wrap(r + n), std::memory_order_release);
}

void ReceiveRing::ConsumeTo(std::size_t pos) {
  read_.store(Wrap(pos), std::memory_order_release);
}

}  // namespace veltrane
