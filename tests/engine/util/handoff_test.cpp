// The audio-thread hand-off: a replaced object lives until the reader acknowledges a newer one, and the
// reading side neither allocates nor frees while objects are swapped under it.
#include "engine/util/handoff.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

constexpr size_t kObjects = 20000;

// Each object marks its destruction, so a reader can tell whether what it holds is still alive.
struct Item {
  explicit Item(size_t id, std::array<std::atomic<bool>, kObjects>* gone) : id(id), gone(gone) {}
  ~Item() { (*gone)[id].store(true); }
  size_t id;
  std::array<std::atomic<bool>, kObjects>* gone;
};

class HandoffTest : public testing::Test {
 protected:
  std::shared_ptr<const Item> make(size_t id) { return std::make_shared<const Item>(id, gone_.get()); }
  bool gone(size_t id) const { return (*gone_)[id].load(); }

  std::unique_ptr<std::array<std::atomic<bool>, kObjects>> gone_ =
      std::make_unique<std::array<std::atomic<bool>, kObjects>>();
};

TEST_F(HandoffTest, AReplacedObjectLivesUntilTheReaderAcknowledgesANewerOne) {
  Handoff<Item> h;
  EXPECT_EQ(h.read().object, nullptr);

  h.publish(make(0));
  Handoff<Item>::Read r = h.read();
  ASSERT_NE(r.object, nullptr);
  EXPECT_EQ(r.object->id, 0u);
  h.acknowledge(r.epoch);

  h.publish(make(1));  // the reader still holds 0
  EXPECT_FALSE(gone(0));
  EXPECT_EQ(h.retired_count(), 1u);
  h.collect();
  EXPECT_FALSE(gone(0));

  r = h.read();
  EXPECT_EQ(r.object->id, 1u);
  h.acknowledge(r.epoch);
  h.collect();
  EXPECT_TRUE(gone(0));
  EXPECT_EQ(h.retired_count(), 0u);

  // A read made before a publication acknowledges only what was there before it.
  const Handoff<Item>::Read stale = h.read();
  h.publish(make(2));
  h.acknowledge(stale.epoch);
  h.collect();
  EXPECT_FALSE(gone(1));
  EXPECT_EQ(h.current()->id, 2u);

  // Publishing the current object again changes nothing the reader sees.
  const uint64_t epoch = h.read().epoch;
  h.publish(h.current());
  EXPECT_EQ(h.read().epoch, epoch);

  // Emptying the slot retires the object like any replacement.
  h.acknowledge(h.read().epoch);
  h.publish(nullptr);
  EXPECT_EQ(h.read().object, nullptr);
  EXPECT_FALSE(gone(2));
  h.acknowledge(h.read().epoch);
  h.collect();
  EXPECT_TRUE(gone(1));
  EXPECT_TRUE(gone(2));
}

TEST_F(HandoffTest, SwappingUnderLoadNeverFreesWhatTheReaderHoldsAndTheReaderNeverAllocates) {
  Handoff<Item> h;
  h.publish(make(0));
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0}, dead_reads{0}, reader_allocs{0}, reader_frees{0};

  std::thread reader([&] {
    AllocationProbe probe;
    while (!stop.load(std::memory_order_relaxed)) {
      const Handoff<Item>::Read r = h.read();
      if (r.object == nullptr) continue;
      // Hold it for a while, as a block would, and look again before letting go.
      bool dead = (*gone_)[r.object->id].load();
      for (int spin = 0; spin < 64; ++spin) dead |= (*gone_)[r.object->id].load(std::memory_order_relaxed);
      dead |= (*gone_)[r.object->id].load();
      if (dead) dead_reads.fetch_add(1);
      reads.fetch_add(1, std::memory_order_relaxed);
      h.acknowledge(r.epoch);
    }
    reader_allocs = probe.allocations();
    reader_frees = probe.frees();
  });

  for (size_t id = 1; id < kObjects; ++id) {
    h.publish(make(id));
    if (id % 64 == 0) h.collect();
  }
  while (reads.load() < 1000) std::this_thread::yield();
  const uint64_t seen = reads.load();
  while (reads.load() < seen + 10) std::this_thread::yield();  // the reader has moved to the last one
  stop = true;
  reader.join();
  h.collect();

  EXPECT_EQ(dead_reads.load(), 0u);
  EXPECT_EQ(h.retired_count(), 0u);
  EXPECT_FALSE(gone(kObjects - 1));
  size_t freed = 0;
  for (size_t id = 0; id + 1 < kObjects; ++id) freed += gone(id) ? 1 : 0;
  EXPECT_EQ(freed, kObjects - 1);
  if (alloc_counting_available()) {
    EXPECT_EQ(reader_allocs.load(), 0u);
    EXPECT_EQ(reader_frees.load(), 0u);
  }
}

}  // namespace
}  // namespace vq
