// Tap shapes, meter decimation, rates and the reader side of the rings, including a two-thread run.
#include "engine/tap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "tests/engine/framework/alloc_count.h"

namespace vq {
namespace {

TEST(Tap, MakeRoundsCapacityUpToAPowerOfTwoOfAtLeastTwo) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 2}, {1, 2},       {2, 2},       {3, 4},
                                                 {5, 8}, {8192, 8192}, {8193, 16384}};
  for (auto [capacity, len] : cases) {
    auto tap = Tap::make(3, capacity);
    ASSERT_EQ(tap->ring_count(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(tap->ring(k).len, len) << "capacity " << capacity;
    EXPECT_FLOAT_EQ(tap->meter_rate(), 0.0f);
    EXPECT_FLOAT_EQ(tap->sample_rate(), 48000.0f);
  }
}

TEST(Tap, WithMetersPutsMeterRingsBeforeAudioRings) {
  auto [meters, tap] = Tap::with_meters(3, 2);
  ASSERT_EQ(meters.size(), 3u);
  ASSERT_EQ(tap->ring_count(), 5u);
  const uint32_t expected[] = {1024, 1024, 1024, 8192, 8192};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(tap->ring(k).len, expected[k]);
    EXPECT_EQ(tap->ring(k).pos.load(), 0u);
    EXPECT_EQ(tap->ring(k).samples[tap->ring(k).len - 1].load(), 0.0f);
  }
  for (const Meter& m : meters) {
    EXPECT_EQ(m.decimation, 400u);
    EXPECT_EQ(m.count, 0u);
    EXPECT_EQ(m.held, 0.0f);
    EXPECT_EQ(m.reset, 0.0f);
    EXPECT_TRUE(m.take_max);
  }
}

TEST(Tap, WithoutRingsSlotsAndRatesStillWork) {
  auto [meters, tap] = Tap::with_meters(0, 0);
  EXPECT_TRUE(meters.empty());
  EXPECT_EQ(tap->ring_count(), 0u);
  for (int k = 0; k < Tap::kSlots; ++k) EXPECT_EQ(tap->slot(k), 0.0f);
  tap->set_slot(0, -12.5f);
  tap->set_slot(Tap::kSlots - 1, 3.0f);
  EXPECT_EQ(tap->slot(0), -12.5f);
  EXPECT_EQ(tap->slot(Tap::kSlots - 1), 3.0f);
  EXPECT_EQ(tap->slot(1), 0.0f);
  meters_set_rate(meters, *tap, 96000.0f);
  EXPECT_FLOAT_EQ(tap->sample_rate(), 96000.0f);
  EXPECT_FLOAT_EQ(tap->meter_rate(), 120.0f);
}

TEST(Meter, PeakMeterPushesTheLargestValueOfEachWindow) {
  auto [meters, tap] = Tap::with_meters(1, 0);
  TapRing& ring = tap->ring(0);
  for (int i = 0; i < 1000; ++i)
    meter_push(meters[0], ring, static_cast<float>(i % 400 == 17 ? 5000 + i : i));
  EXPECT_EQ(ring.pos.load(), 2u);
  EXPECT_EQ(meters[0].count, 200u);
  EXPECT_EQ(ring.samples[0].load(), 5017.0f);
  EXPECT_EQ(ring.samples[1].load(), 5417.0f);
  EXPECT_EQ(meters[0].held, 5817.0f);  // the open window's peak so far
}

TEST(Meter, HeldReturnsToResetAfterEachPointAndIgnoresNaN) {
  auto [meters, tap] = Tap::with_meters(1, 0);
  Meter& m = meters[0];
  m.decimation = 4;
  TapRing& ring = tap->ring(0);
  const float in[] = {0.5f,  NAN,   0.25f, 0.1f,   // peak 0.5; NaN never wins
                      -1.0f, -2.0f, NAN,   -0.5f,  // below the reset value 0: the point is 0
                      NAN,   NAN,   NAN,   NAN};
  for (float x : in) meter_push(m, ring, x);
  ASSERT_EQ(ring.pos.load(), 3u);
  EXPECT_EQ(ring.samples[0].load(), 0.5f);
  EXPECT_EQ(ring.samples[1].load(), 0.0f);
  EXPECT_EQ(ring.samples[2].load(), 0.0f);
}

TEST(Meter, MinimumAndLastValueMeters) {
  auto [meters, tap] = Tap::with_meters(2, 0);
  Meter& minimum = meters[0];
  minimum.take_max = false;
  minimum.reset = 10.0f;
  minimum.held = 10.0f;
  minimum.decimation = 3;
  Meter& last = meters[1];
  last.hold_last_value();
  last.decimation = 3;
  const float in[] = {4.0f, 2.0f, 3.0f, 7.0f, 8.0f, 9.0f};
  for (float x : in) {
    meter_push(minimum, tap->ring(0), x);
    meter_push(last, tap->ring(1), x);
  }
  EXPECT_EQ(tap->ring(0).samples[0].load(), 2.0f);
  EXPECT_EQ(tap->ring(0).samples[1].load(), 7.0f);
  EXPECT_EQ(tap->ring(1).samples[0].load(), 3.0f);
  EXPECT_EQ(tap->ring(1).samples[1].load(), 9.0f);
  EXPECT_EQ(last.held, 9.0f);  // a last-value meter keeps its value across points
}

// A meter fed runs of values ends where one fed value by value does: the same points in its ring, the
// same open window. Peak, minimum and last-value meters, runs shorter and longer than a window, NaN,
// and a window already past its end when the decimation shrank.
TEST(Meter, BlockPushMatchesValueByValue) {
  struct Kind {
    bool take_max;
    float reset;
    bool last_value;
    uint32_t count;  // the open window's count at the start
    uint32_t decimation = 5;
  };
  // Windows of 64 take long runs through the block's lanes, NaNs among them.
  const Kind kinds[] = {{true, 0.0f, false, 0},   {false, 10.0f, false, 2},    {true, 0.0f, true, 1},
                        {true, 0.0f, false, 9},   {true, -1.0f, false, 0, 64}, {false, 10.0f, false, 3, 64},
                        {true, 0.0f, true, 5, 64}};
  const size_t runs[] = {1, 2, 5, 7, 16, 3, 40, 1, 11};
  std::vector<float> values;
  uint32_t x = 3;
  for (size_t i = 0; i < 200; ++i) {
    x = x * 1664525u + 1013904223u;
    values.push_back(i % 37 == 5 ? NAN : static_cast<float>(x >> 8) / 1048576.0f - 8.0f);
  }
  for (const Kind& k : kinds) {
    auto [meters, tap] = Tap::with_meters(2, 0);
    for (Meter& m : meters) {
      m.take_max = k.take_max;
      m.reset = k.reset;
      m.held = k.reset;
      if (k.last_value) m.hold_last_value();
      m.decimation = k.decimation;
      m.count = k.count;
    }
    for (float v : values) meter_push(meters[0], tap->ring(0), v);
    size_t at = 0;
    for (size_t r = 0; at < values.size(); ++r) {
      const size_t n = std::min(runs[r % std::size(runs)], values.size() - at);
      meter_push_block(meters[1], tap->ring(1), std::span<const float>(values.data() + at, n));
      at += n;
    }
    const TapRing& one = tap->ring(0);
    const TapRing& block = tap->ring(1);
    ASSERT_EQ(block.pos.load(), one.pos.load());
    ASSERT_GE(one.pos.load(), values.size() / k.decimation);
    for (uint64_t i = 0; i < one.pos.load(); ++i) {
      const float a = one.samples[i].load(), b = block.samples[i].load();
      EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << "point " << i << ": " << a << " " << b;
    }
    EXPECT_EQ(meters[1].count, meters[0].count);
    EXPECT_EQ(meters[1].held, meters[0].held);
  }
}

// A run pushed whole stores what value-by-value pushes store: across the ring's wrap, up to its end
// exactly, the whole ring from its origin, and inside it.
TEST(TapRing, BlockPushMatchesValueByValue) {
  struct Case {
    int before, count;
  };
  for (const Case c : {Case{5, 7}, Case{2, 6}, Case{0, 8}, Case{8, 8}, Case{1, 3}, Case{3, 0}}) {
    SCOPED_TRACE(testing::Message() << c.before << " then " << c.count);
    TapRing one(8), block(8);
    for (TapRing* r : {&one, &block}) {
      for (int i = 0; i < c.before; ++i) tap_ring_push(*r, -1.0f);  // start off the ring's origin
    }
    std::vector<float> values;
    for (int i = 0; i < c.count; ++i) values.push_back(0.5f * static_cast<float>(i) + 1.0f);
    for (float v : values) tap_ring_push(one, v);
    tap_ring_push_block(block, values);
    ASSERT_EQ(block.pos.load(), one.pos.load());
    for (uint32_t i = 0; i < one.len; ++i) EXPECT_EQ(block.samples[i].load(), one.samples[i].load()) << i;
    if (c.count < 2) continue;
    std::vector<float> newest(static_cast<size_t>(c.count - 1));
    block.read_newest(newest);
    EXPECT_EQ(newest, std::vector<float>(values.begin() + 1, values.end()));
  }
}

// One long window pushed whole: its peak (or trough) is found at every position, a NaN beside it.
TEST(Meter, BlockPushFindsTheExtremeWhereverItSits) {
  constexpr size_t kWindow = 48;
  for (const bool take_max : {true, false}) {
    for (size_t at = 0; at < kWindow; ++at) {
      auto [meters, tap] = Tap::with_meters(1, 0);
      Meter& m = meters[0];
      m.take_max = take_max;
      m.reset = take_max ? -100.0f : 100.0f;
      m.held = m.reset;
      m.decimation = kWindow;
      std::vector<float> values(kWindow, 0.0f);
      values[at] = take_max ? 5.0f : -5.0f;
      values[(at + 1) % kWindow] = NAN;
      meter_push_block(m, tap->ring(0), values);
      ASSERT_EQ(tap->ring(0).pos.load(), 1u);
      EXPECT_EQ(tap->ring(0).samples[0].load(), values[at]) << "at " << at << (take_max ? " max" : " min");
    }
  }
}

TEST(Meter, SetRateDecimatesToAbout120PointsPerSecond) {
  struct Case {
    float rate;
    uint32_t decimation;
    float meter_rate;
  };
  const Case cases[] = {{44100.0f, 368, 44100.0f / 368.0f},
                        {48000.0f, 400, 120.0f},
                        {30.0f, 1, 30.0f},
                        {59.0f, 1, 59.0f},   // 0.49 rounds to 0, taken as 1
                        {60.0f, 1, 60.0f},   // 0.5 rounds away from zero to 1
                        {180.0f, 2, 90.0f},  // 1.5 rounds to 2
                        {0.0f, 1, 0.0f}};
  for (const Case& tc : cases) {
    auto [meters, tap] = Tap::with_meters(3, 1);
    meters_set_rate(meters, *tap, tc.rate);
    for (const Meter& m : meters) EXPECT_EQ(m.decimation, tc.decimation) << "rate " << tc.rate;
    EXPECT_FLOAT_EQ(tap->meter_rate(), tc.meter_rate) << "rate " << tc.rate;
    EXPECT_FLOAT_EQ(tap->sample_rate(), tc.rate);
  }
  auto [meters, tap] = Tap::with_meters(1, 0);
  meters_set_rate(meters, *tap, 44100.0f);
  EXPECT_NEAR(tap->meter_rate(), 119.84, 0.005);
}

TEST(TapRing, ReadingMoreThanWasWrittenZeroFillsTheFront) {
  TapRing ring(1024);
  for (int i = 1; i <= 10; ++i) tap_ring_push(ring, static_cast<float>(i));
  std::vector<float> out(1024, -1.0f);
  EXPECT_EQ(ring.read_newest(out), 10u);
  for (size_t k = 0; k < 1014; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  for (size_t k = 0; k < 10; ++k) EXPECT_EQ(out[1014 + k], static_cast<float>(k + 1));
}

TEST(TapRing, ReadingAfterWrapGivesNewestOldestFirst) {
  TapRing ring(8);
  for (int i = 0; i < 21; ++i) tap_ring_push(ring, static_cast<float>(i));
  EXPECT_EQ(ring.pos.load(), 21u);
  std::vector<float> three(3);
  ring.read_newest(three);
  EXPECT_EQ(three, (std::vector<float>{18, 19, 20}));
  std::vector<float> twelve(12, -1.0f);
  ring.read_newest(twelve);  // only the ring's 8 newest values still exist
  EXPECT_EQ(twelve, (std::vector<float>{0, 0, 0, 0, 13, 14, 15, 16, 17, 18, 19, 20}));
  std::vector<float> none;
  EXPECT_EQ(ring.read_newest(none), 21u);
}

TEST(TapRing, WritingDoesNotAllocate) {
  auto [meters, tap] = Tap::with_meters(2, 1);
  test::AllocationScope scope;
  for (int i = 0; i < 5000; ++i) {
    meter_push(meters[0], tap->ring(0), static_cast<float>(i));
    tap_ring_push(tap->ring(2), 0.5f);
    tap->set_slot(3, static_cast<float>(i));
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(tap->ring(0).pos.load(), 12u);
}

// One writer, one reader: every value a read returns is the one written at its index or a newer one
// written over it during the copy, never an older or a made-up one.
TEST(TapRing, ConcurrentReaderSeesOnlyWrittenOrNewerValues) {
  constexpr uint32_t kLen = 256;
  constexpr uint32_t kTotal = 3'000'000;  // below 2^24, so every count is exact as a float
  auto tap = Tap::make(1, kLen);
  TapRing& ring = tap->ring(0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t i = 0; i < kTotal; ++i) tap_ring_push(ring, static_cast<float>(i));
    done.store(true);
  });
  uint64_t reads = 0, last_pos = 0, bad = 0;
  std::vector<float> out(200);
  while (!done.load() || reads == 0) {
    const uint64_t p = ring.read_newest(out);
    ASSERT_GE(p, last_pos) << "position went backwards";
    last_pos = p;
    for (size_t k = 0; k < out.size(); ++k) {
      const int64_t index =
          static_cast<int64_t>(p) - static_cast<int64_t>(out.size()) + static_cast<int64_t>(k);
      const double v = out[k];
      if (index < 0) {
        if (v != 0.0) ++bad;  // before the first value: zero fill
        continue;
      }
      // Written value, or a value kLen, 2 kLen, ... later that landed in the same slot.
      if (v < static_cast<double>(index) || std::fmod(v - static_cast<double>(index), kLen) != 0) ++bad;
    }
    ++reads;
  }
  writer.join();
  EXPECT_EQ(bad, 0u) << "over " << reads << " reads";
  EXPECT_EQ(ring.pos.load(), kTotal);
  ring.read_newest(out);
  for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], static_cast<float>(kTotal - out.size() + k));
}

// Read-outs go out about 120 times a second whatever the block size: the due frames lie 400 apart at
// 48 kHz (368 at 44.1 kHz) from the first frame after a rate or a restart, and each call that holds one
// publishes once; a second of 37-frame calls runs 26 frames past the second and holds frame 48000 too.
TEST(ReadoutClock, PublishesAtTheMetersRateAtAnyBlockSize) {
  struct Case {
    float rate;
    size_t block;
    int expected;  // publishing calls over one second of audio
  };
  const Case cases[] = {{48000.0f, 32, 120}, {48000.0f, 37, 121}, {48000.0f, 512, 94}, {44100.0f, 64, 120}};
  for (const Case& c : cases) {
    ReadoutClock clock;
    clock.set_every(meter_decimation(c.rate));
    EXPECT_TRUE(clock.due(c.block)) << "the first call publishes";
    int published = 1;
    for (size_t done = c.block; done < static_cast<size_t>(c.rate); done += c.block)
      published += clock.due(c.block) ? 1 : 0;
    EXPECT_EQ(published, c.expected) << c.rate << " Hz, blocks of " << c.block;
    clock.restart();
    EXPECT_TRUE(clock.due(c.block)) << "a restart publishes at once";
    EXPECT_FALSE(clock.due(0)) << "an empty call holds no frame";
  }
}

}  // namespace
}  // namespace vq
