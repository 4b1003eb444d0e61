// The load meter: which calls it times at every block size, and that what it shows is the calls' share of
// real time, also over mixed block sizes where a meter that timed one call in N by count would not be.
#include "engine/dsp/common/load_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dsp/common/xorshift.h"

namespace vq {
namespace {

constexpr float kRate = 48000.0f;

// Frame counts of mixed calls, 1 to 1024 frames, the same every run.
std::vector<uint32_t> mixed_blocks(size_t count) {
  std::vector<uint32_t> sizes(count);
  uint32_t state = 0x9e3779b9u;
  for (uint32_t& n : sizes) n = 1 + xorshift_draw(state) % 1024;
  return sizes;
}

TEST(LoadMeter, MarksOneFrameInEachStrideAtEveryBlockSize) {
  for (uint32_t block : {1u, 32u, 100u, 512u, 1000u, 1024u, 1500u, 4096u}) {
    LoadMeter m;
    uint64_t frames = 0, marks = 0, timed = 0;
    for (int call = 0; call < 3000; ++call) {
      const uint32_t k = m.marks(block);
      if (call == 0) {
        EXPECT_EQ(k, block <= LoadMeter::kStride ? 1u : (block - 1) / LoadMeter::kStride + 1);
      }
      marks += k;
      timed += k > 0 ? 1 : 0;
      frames += block;
    }
    // The grid frames are 0, 1024, 2048, ... of the stream, whatever the calls' length.
    EXPECT_EQ(marks, (frames + LoadMeter::kStride - 1) / LoadMeter::kStride) << block;
    // A call no longer than the stride holds one grid frame at most; every longer call holds one.
    EXPECT_EQ(timed, block <= LoadMeter::kStride ? marks : 3000u) << block;
  }
}

TEST(LoadMeter, MixedCallsAreMarkedAtTheGridFrames) {
  LoadMeter m;
  uint64_t at = 0, next_mark = 0;
  for (uint32_t n : mixed_blocks(20000)) {
    uint32_t expected = 0;
    while (next_mark < at + n) {
      ++expected;
      next_mark += LoadMeter::kStride;
    }
    ASSERT_EQ(m.marks(n), expected) << "call at frame " << at << " of " << n;
    at += n;
  }
}

TEST(LoadMeter, ACallWithoutFramesIsNeverTimed) {
  LoadMeter m;
  EXPECT_EQ(m.marks(0), 0u);
  EXPECT_EQ(m.marks(1), 1u);  // the first frame is still the first grid frame
  EXPECT_EQ(m.marks(0), 0u);
  EXPECT_EQ(m.marks(LoadMeter::kStride - 1), 0u);
  EXPECT_EQ(m.marks(0), 0u);
  EXPECT_EQ(m.marks(1), 1u);
}

TEST(LoadMeter, EqualCallsSettleOnTheirShareOfRealTime) {
  // 128 frames in 0.8 ms of the 2.67 ms they last: 30 %.
  LoadMeter m;
  float shown = 0.0f;
  for (int call = 0; call < 8 * 400; ++call) {
    const uint32_t k = m.marks(128);
    if (k > 0) shown = m.take(0.0008, 128, kRate, k);
  }
  EXPECT_NEAR(shown, 0.3f, 1e-5f);
  EXPECT_EQ(shown, m.value());
  // Each timed call moves the reading 5 % of the way.
  const uint32_t k = m.marks(1024);
  ASSERT_EQ(k, 1u);
  EXPECT_NEAR(m.take(0.0, 1024, kRate, k), 0.3f * 0.95f, 1e-6f);
  // A call over four grid frames moves it four times.
  LoadMeter long_calls;
  const uint32_t four = long_calls.marks(4096);
  ASSERT_EQ(four, 4u);
  EXPECT_NEAR(long_calls.take(4096.0 / kRate, 4096, kRate, four), 1.0f - std::pow(0.95f, 4.0f), 1e-6f);
}

// What a call of n frames costs in this model: a fixed part and a part per frame, in seconds.
double cost(uint32_t n, double scale) { return scale * (2e-6 + 20e-9 * static_cast<double>(n)); }

TEST(LoadMeter, MixedCallsReadTheShareOfRealTimeAndAHeavierLoadReadsHigher) {
  const std::vector<uint32_t> sizes = mixed_blocks(400000);
  double spent = 0.0, lasted = 0.0, per_call = 0.0;
  for (uint32_t n : sizes) {
    spent += cost(n, 1.0);
    lasted += n / static_cast<double>(kRate);
    per_call += cost(n, 1.0) / (n / static_cast<double>(kRate));
  }
  const double share = spent / lasted;
  // The mean of the calls' own shares sits far above: short calls pay the fixed part over little time.
  ASSERT_GT(per_call / static_cast<double>(sizes.size()), 1.3 * share);

  for (double scale : {1.0, 3.0}) {
    LoadMeter m;
    double sum = 0.0;
    size_t timed = 0, summed = 0;
    for (uint32_t n : sizes) {
      const uint32_t k = m.marks(n);
      if (k == 0) continue;
      const float shown = m.take(cost(n, scale), n, kRate, k);
      if (++timed <= 100) continue;  // the first settling
      sum += shown;
      ++summed;
    }
    ASSERT_GT(summed, 100000u);
    EXPECT_NEAR(sum / static_cast<double>(summed), scale * share, 0.03 * scale * share) << scale;
  }
}

TEST(LoadMeter, TimingReadsTheClockOnlyInTimedCalls) {
  LoadMeter m;
  float shown = -1.0f;
  {
    LoadTiming first(m, 64);
    EXPECT_TRUE(first.finish(kRate, shown));
    EXPECT_GE(shown, 0.0f);
  }
  for (int call = 0; call < 15; ++call) {  // frames 64 to 1023
    LoadTiming t(m, 64);
    float untouched = -1.0f;
    EXPECT_FALSE(t.finish(kRate, untouched));
    EXPECT_EQ(untouched, -1.0f);
  }
  LoadTiming at_the_grid(m, 64);
  EXPECT_TRUE(at_the_grid.finish(kRate, shown));
}

}  // namespace
}  // namespace vq
