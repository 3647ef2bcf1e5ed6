/*
 * Checks the receive ring's bookkeeping: at most 99 held bytes, read and write positions that run
 * from 0 to 99 and then wrap to 0, and two ways of emptying it. Discard keeps the positions, while
 * Reset sets both to zero.
 */
#include "device/receive_ring.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(ReceiveRing, HoldsAtMostNinetyNineAndDropsTheHundredth) {
  ReceiveRing ring;
  for (int i = 0; i < 99; ++i) EXPECT_TRUE(ring.Push(static_cast<uint8_t>(i)));
  EXPECT_EQ(ring.Held(), 99u);
  EXPECT_FALSE(ring.Push(0xAA));
  EXPECT_EQ(ring.Held(), 99u);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(*ring.Peek(i), i);
  EXPECT_FALSE(ring.Peek(99).has_value());
}

TEST(ReceiveRing, WrapsAroundAfterConsuming) {
  ReceiveRing ring;
  for (int i = 0; i < 97; ++i) ring.Push(0);
  ring.Discard();
  for (uint8_t b = 1; b <= 6; ++b) ring.Push(b);  // positions 97, 98, 99, 0, 1, 2
  EXPECT_EQ(ring.Held(), 6u);
  EXPECT_EQ(ring.WritePos(), 3u);
  for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(*ring.Peek(i), i + 1);
  // Reading starts at 97. Taking four bytes steps it through 98, 99 and 0 to 1, so the fifth
  // pushed byte is next.
  ring.Consume(4);
  EXPECT_EQ(ring.ReadPos(), 1u);
  EXPECT_EQ(*ring.Peek(0), 5);
}

TEST(ReceiveRing, DiscardAndResetEmptyIt) {
  ReceiveRing ring;
  for (int i = 0; i < 10; ++i) ring.Push(1);
  ring.Discard();
  EXPECT_EQ(ring.Held(), 0u);
  EXPECT_EQ(ring.ReadPos(), 10u);
  ring.Push(2);
  ring.Reset();
  EXPECT_EQ(ring.Held(), 0u);
  EXPECT_EQ(ring.ReadPos(), 0u);
  EXPECT_EQ(ring.WritePos(), 0u);
}

}  // namespace
}  // namespace veltrane
