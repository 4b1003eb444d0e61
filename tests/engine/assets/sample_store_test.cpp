// Pcm: block-scaled 16-bit storage, dual-mono folding and the Catmull-Rom reader.
#include "engine/assets/sample_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace vq {
namespace {

using Channels = std::vector<std::vector<float>>;

// Dividing by n - 1 puts lo on the first value and hi on the last, so n must not be 1, which would
// divide 0 by 0.
std::vector<float> ramp(size_t n, float lo, float hi) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(n - 1);
  return v;
}

TEST(Pcm, EmptyInputReadsZeroEverywhere) {
  for (const Channels& in : {Channels{}, Channels{{}}, Channels{{}, {}}}) {
    const Pcm p = pcm_from_f32(in, 44100.0f);
    EXPECT_EQ(p.frames, 0u);
    // Even without frames one block is counted, so each existing channel still has one scale while
    // samples stays empty.
    EXPECT_EQ(p.blocks, 1u);
    EXPECT_EQ(p.samples.size(), p.channels * p.frames);
    EXPECT_EQ(p.scales.size(), p.channels * p.blocks);
    for (double x : {-1.0, 0.0, 0.5, 3.0}) EXPECT_EQ(pcm_sample_at(p, 0, x), 0.0f);
  }
  EXPECT_EQ(pcm_from_f32(Channels{}, 1.0f).channels, 0u);
  EXPECT_FALSE(pcm_from_f32(Channels{}, 1.0f).stereo);
  EXPECT_TRUE(pcm_from_f32(Channels{{}, {}}, 1.0f).stereo);
}

TEST(Pcm, ShapeFollowsTheSource) {
  const struct {
    Channels in;
    uint64_t channels;
    bool stereo;
  } cases[] = {
      {{ramp(600, -0.5f, 0.5f)}, 1, false},
      {{ramp(600, -0.5f, 0.5f), ramp(600, -0.5f, 0.5f)}, 1, true},  // identical sides fold
      {{ramp(600, -0.5f, 0.5f), ramp(600, 0.5f, -0.5f)}, 2, true},
      {{ramp(600, -0.5f, 0.5f), ramp(600, -0.5f, 0.5f), ramp(600, 1, 1)}, 1, true},  // a third is ignored
  };
  // 600 frames fill two blocks of 256 and leave 88 in a third. A folded pair stores one channel
  // yet keeps its stereo flag, and memory counts two bytes a sample and four a scale: 1200 + 12
  // for one channel.
  for (const auto& c : cases) {
    const Pcm p = pcm_from_f32(c.in, 48000.0f);
    EXPECT_EQ(p.channels, c.channels);
    EXPECT_EQ(p.stereo, c.stereo);
    EXPECT_EQ(p.frames, 600u);
    EXPECT_EQ(p.blocks, 3u);
    EXPECT_EQ(p.sample_rate, 48000.0f);
    EXPECT_EQ(p.samples.size(), c.channels * 600);
    EXPECT_EQ(p.scales.size(), c.channels * 3);
    EXPECT_EQ(pcm_memory_bytes(p), 2 * c.channels * 600 + 4 * c.channels * 3);
  }
}

TEST(Pcm, SidesWithinOneTenMillionthAreOneChannel) {
  // Small values, so that the float steps are far finer than the allowed difference.
  std::vector<float> l = ramp(1000, -0.1f, 0.1f), r = l;
  // Near 0.1 a float step is about 7.5e-9, so the added 8e-8 survives as a real difference of some
  // ten steps, still under the 1e-7 limit.
  for (size_t i = 0; i < r.size(); i += 7) r[i] += 8e-8f;
  const Pcm near = pcm_from_f32(Channels{l, r}, 44100.0f);
  EXPECT_EQ(near.channels, 1u);
  for (double x : {10.0, 333.25, 998.5}) EXPECT_EQ(pcm_sample_at(near, 1, x), pcm_sample_at(near, 0, x));
  r[500] = l[500] + 1.5e-7f;
  EXPECT_EQ(pcm_from_f32(Channels{l, r}, 44100.0f).channels, 2u);
}

TEST(Pcm, EachBlockKeepsItsOwnScale) {
  // Block 0 silent, block 1 peaks at 0.5, block 2 is quiet: each is quantised against its own peak.
  std::vector<float> x(700, 0.0f);
  for (size_t i = 256; i < 512; ++i) x[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  // The sine need not land on 0.5 at a whole frame; pinning one frame fixes the block's peak, so
  // that frame must store exactly 32767.
  x[300] = 0.5f;
  for (size_t i = 512; i < 700; ++i) x[i] = 0.001f * std::cos(0.1f * static_cast<float>(i));
  const Pcm p = pcm_from_f32(Channels{x}, 44100.0f);
  ASSERT_EQ(p.blocks, 3u);
  EXPECT_EQ(p.scales[0], 0.0f);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(pcm_sample_at(p, 0, static_cast<double>(i)), 0.0f);
  EXPECT_EQ(p.samples[300], 32767);
  EXPECT_NEAR(pcm_sample_at(p, 0, 300.0), 0.5f, 1e-7f);
  for (size_t b = 1; b < 3; ++b) {
    // Rounding to the nearest step is off by at most half a step, about 7.6e-6 in block 1; the
    // factor 1.001 leaves room for float error.
    const float half_step = p.scales[b] / 2.0f;
    EXPECT_GT(p.scales[b], 0.0f);
    for (size_t i = 256 * b; i < std::min<size_t>(256 * (b + 1), 700); ++i)
      ASSERT_NEAR(pcm_sample_at(p, 0, static_cast<double>(i)), x[i], half_step * 1.001f) << i;
  }
  // The quiet block is not quantised against the loud one.
  EXPECT_LT(p.scales[2], p.scales[1] / 100.0f);
}

TEST(Pcm, FullScaleAndOddValuesStayInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // All eight values share one block, so the infinities must not stretch its scale: 1.0 still has
  // to store 32767 and -1.0 has to read back exactly.
  const std::vector<float> x = {1.0f, -1.0f, 0.25f, nan, -0.75f, inf, -inf, 0.0f};
  const Pcm p = pcm_from_f32(Channels{x}, 44100.0f);
  EXPECT_EQ(p.samples[0], 32767);
  EXPECT_EQ(p.samples[1], -32767);
  EXPECT_EQ(p.samples[3], 0);  // not-a-number stores silence
  for (int16_t s : p.samples) EXPECT_GE(s, -32767);
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_TRUE(std::isfinite(pcm_sample_at(p, 0, static_cast<double>(i)))) << i;
  EXPECT_NEAR(pcm_sample_at(p, 0, 2.0), 0.25f, 1.0f / 65534.0f);
  EXPECT_EQ(pcm_sample_at(p, 0, 1.0), -1.0f);
}

// Four frames with known values, for the interpolation rules.
Pcm four_points() { return pcm_from_f32(Channels{{0.2f, -0.4f, 0.8f, 0.6f}}, 8000.0f); }
// Uses the first scale only, so it holds for channel 0 and frames of the first block.
float stored(const Pcm& p, size_t n) { return static_cast<float>(p.samples[n]) * p.scales[0]; }

TEST(Pcm, CatmullRomThroughTheFrames) {
  const Pcm p = four_points();
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(pcm_sample_at(p, 0, static_cast<double>(n)), stored(p, n));
  // Midway between frames 1 and 2 with both neighbours: (-y0 + 9 y1 + 9 y2 - y3) / 16.
  const float mid = (-stored(p, 0) + 9 * stored(p, 1) + 9 * stored(p, 2) - stored(p, 3)) / 16.0f;
  // With the unrounded inputs this is (-0.2 - 3.6 + 7.2 - 0.6) / 16 = 0.175.
  EXPECT_NEAR(pcm_sample_at(p, 0, 1.5), mid, 1e-6f);
  // Past the last frame the missing neighbours are zeros: between frame 3 and the silence after it.
  const float tail = (-stored(p, 2) + 9 * stored(p, 3)) / 16.0f;
  EXPECT_NEAR(pcm_sample_at(p, 0, 3.5), tail, 1e-6f);
  // Before the start it blends towards zero.
  const float head = (9 * stored(p, 0) - stored(p, 1)) / 16.0f;
  EXPECT_NEAR(pcm_sample_at(p, 0, -0.5), head, 1e-6f);
}

TEST(Pcm, ReadsOutsideTheDataAreSilent) {
  const Pcm p = four_points();
  // A read at x uses the frames from floor(x) - 1 to floor(x) + 2. At -2.0 frame 0 is in reach but
  // has weight zero; from 5.0 on even the earliest is past frame 3. Huge and non-finite positions
  // have to be caught before any conversion to an index.
  for (double x : {-2.0, -2.5, -100.0, 5.0, 5.75, 1e12, -1e300, 1e300,
                   std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(pcm_sample_at(p, 0, x), 0.0f) << x;
  // Just the outer weight, -1/16 at the midpoint, still touches data here: about -0.0125 at -1.5
  // and -0.0375 at 4.5.
  EXPECT_NE(pcm_sample_at(p, 0, -1.5), 0.0f);
  EXPECT_NE(pcm_sample_at(p, 0, 4.5), 0.0f);
}

TEST(Pcm, ChannelPastTheLastReadsTheLast) {
  const Pcm p = pcm_from_f32(Channels{{0.1f, 0.2f, 0.3f}, {-0.5f, -0.25f, 0.5f}}, 44100.0f);
  ASSERT_EQ(p.channels, 2u);
  for (double x : {0.0, 1.0, 1.3, 2.0}) {
    EXPECT_EQ(pcm_sample_at(p, 5, x), pcm_sample_at(p, 1, x));
    EXPECT_NE(pcm_sample_at(p, 1, x), pcm_sample_at(p, 0, x));
  }
  EXPECT_NEAR(pcm_sample_at(p, 1, 2.0), 0.5f, 1e-7f);
}

// Publishing: many readers share one store while the loader lets go of its reference.
TEST(Pcm, SharedReadersSeeTheSameDataWhileTheOwnerLetsGo) {
  auto owner = std::make_shared<const Pcm>(pcm_from_f32(Channels{ramp(100000, -1.0f, 1.0f)}, 48000.0f));
  const float expect = pcm_sample_at(*owner, 0, 54321.25);
  std::atomic<int> bad{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    // The copy is taken on this thread, before the owner resets, and moved into the closure, so
    // each reader holds the data by its own reference.
    PcmPtr mine = owner;
    readers.emplace_back([mine = std::move(mine), expect, &bad, &go] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i)
        if (pcm_sample_at(*mine, 0, 54321.25) != expect) bad.fetch_add(1);
    });
  }
  std::weak_ptr<const Pcm> watch = owner;
  // The reset comes before the release store, so readers that see go start when only their own
  // references are left.
  owner.reset();
  go.store(true, std::memory_order_release);
  for (auto& r : readers) r.join();
  readers.clear();
  EXPECT_EQ(bad.load(), 0);
  // Joined threads have destroyed their closures, so the last reference is gone and the data with
  // it.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vq
