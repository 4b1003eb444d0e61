/*
 * Drives the single-producer, single-consumer ring through the two ends that make_spsc_ring
 * returns, checking capacity, order, who owns a refused value, the lifetime of unread entries, the
 * optional bell and ends with no ring behind them. Most tests use both ends on one thread, so full
 * and empty states are reached at known points. The last one sets a producer thread against the
 * test's own thread and checks that values cross in order.
 */
#include "clap-plugins/src/spsc_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vq {
namespace {

TEST(SpscRing, HoldsExactlyItsCapacityAndHandsBackWhatDoesNotFit) {
  auto [tx, rx] = make_spsc_ring<std::unique_ptr<int>>(8);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(tx.try_push(std::make_unique<int>(i))) << i;
  EXPECT_TRUE(tx.full());
  auto extra = std::make_unique<int>(99);
  EXPECT_FALSE(tx.try_push(std::move(extra)));
  ASSERT_NE(extra, nullptr);  // a failed push leaves the value with the caller
  EXPECT_EQ(*extra, 99);

  std::unique_ptr<int> v;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(rx.try_pop(v));
    EXPECT_EQ(*v, i);  // first in, first out
  }
  EXPECT_FALSE(rx.try_pop(v));
  // The value refused above goes in now that the pops have made room.
  EXPECT_TRUE(tx.try_push(std::move(extra)));
  EXPECT_EQ(rx.size(), 1u);
}

TEST(SpscRing, DestroysWhatIsLeftWhenTheLastEndGoes) {
  auto counter = std::make_shared<int>(0);
  {
    auto [tx, rx] = make_spsc_ring<std::shared_ptr<int>>(4);
    ASSERT_TRUE(tx.try_push(counter));
    ASSERT_TRUE(tx.try_push(counter));
    // The local pointer and the two copies in the ring make three.
    EXPECT_EQ(counter.use_count(), 3);
    tx.reset();
    EXPECT_EQ(counter.use_count(), 3);  // the receiver still holds the ring
  }
  // Nothing was popped, so the count falls back to one only if the ring destroyed both copies.
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(SpscRing, TheConsumerSeesWhetherAPopWouldFindAnything) {
  auto [tx, rx] = make_spsc_ring<int>(4);
  EXPECT_TRUE(rx.empty());
  ASSERT_TRUE(tx.try_push(1));
  EXPECT_FALSE(rx.empty()) << "a push after an empty look is seen";
  ASSERT_TRUE(tx.try_push(2));
  int v = 0;
  ASSERT_TRUE(rx.try_pop(v));
  EXPECT_FALSE(rx.empty()) << "one entry is left";
  ASSERT_TRUE(rx.try_pop(v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(rx.empty());
  // Around the wrap of the slots, too.
  for (int i = 0; i < 9; ++i) {
    // With the two pushes above, eleven values pass through a ring of four.
    ASSERT_TRUE(tx.try_push(i));
    EXPECT_FALSE(rx.empty()) << i;
    ASSERT_TRUE(rx.try_pop(v));
    EXPECT_EQ(v, i);
    EXPECT_TRUE(rx.empty()) << i;
  }
  EXPECT_TRUE(RingReceiver<int>().empty());
}

TEST(SpscRing, EachPushCountsTheBellAfterItsValueIsIn) {
  std::atomic<uint64_t> bell{0};
  auto [tx, rx] = make_spsc_ring<int>(2, &bell);
  ASSERT_TRUE(tx.try_push(1));
  EXPECT_EQ(bell.load(), 1u);
  ASSERT_TRUE(tx.try_push(2));
  EXPECT_EQ(bell.load(), 2u);
  EXPECT_FALSE(tx.try_push(3));
  EXPECT_EQ(bell.load(), 2u) << "a push that failed does not ring";
  int v = 0;
  ASSERT_TRUE(rx.try_pop(v));
  EXPECT_EQ(bell.load(), 2u) << "a pop does not ring";
  auto [plain_tx, plain_rx] = make_spsc_ring<int>(2);
  EXPECT_TRUE(plain_tx.try_push(1));  // a ring without a bell
}

TEST(SpscRing, EmptyEndsRefuse) {
  RingSender<int> tx;
  RingReceiver<int> rx;
  int v = 0;
  EXPECT_FALSE(tx.try_push(1));
  EXPECT_FALSE(rx.try_pop(v));
}

TEST(SpscRing, ProducerAndConsumerThreadsSeeEveryValueOnceInOrder) {
  constexpr uint64_t kCount = 2'000'000;
  auto [tx, rx] = make_spsc_ring<uint64_t>(8);
  std::thread producer([&tx = tx] {
    for (uint64_t i = 1; i <= kCount;) {
      // The counter moves on only after a push that succeeded, so a full ring means trying the
      // same value again, not losing it.
      if (tx.try_push(uint64_t{i})) ++i;
    }
  });
  uint64_t expected = 1;
  uint64_t sum = 0;
  uint64_t v = 0;
  while (expected <= kCount) {
    if (rx.try_pop(v)) {
      ASSERT_EQ(v, expected);
      sum += v;
      ++expected;
    }
  }
  producer.join();
  EXPECT_EQ(sum, kCount * (kCount + 1) / 2);
  EXPECT_FALSE(rx.try_pop(v));
}

}  // namespace
}  // namespace vq
