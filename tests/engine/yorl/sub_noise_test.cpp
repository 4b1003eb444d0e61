// Sub oscillator and noise: level and frame choice, phase and glide, noise colours, the digital noise's
// step rate, tone, width, and the pan-law gain ramps.
#include "engine/yorl/sub_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kBlock = 2049;

// 21 levels x 4 frames; fill(level, frame, t) gives each sample.
template <class Fill>
std::vector<float> table_of(Fill fill) {
  std::vector<float> v(21 * 4 * kBlock);
  for (size_t l = 0; l < 21; ++l)
    for (size_t f = 0; f < 4; ++f)
      for (size_t t = 0; t < kBlock; ++t) v[(l * 4 + f) * kBlock + t] = fill(l, f, t % 2048);
  return v;
}

double rms(const std::vector<float>& x) {
  double a = 0;
  for (float v : x) a += double(v) * v;
  return std::sqrt(a / double(x.size()));
}

TEST(SubOscillator, PicksTheLevelOfItsPitchAndTheFrameOfItsShape) {
  const auto samples = table_of([](size_t l, size_t f, size_t) { return float(100 * l + f); });
  const SubTable table{samples.data(), 4};
  struct Case {
    float hz;
    uint32_t shape;
    float want;
  };
  // Level ceil(2 log2(hz / rate x 2046)): 130.8 Hz -> 5, 20 Hz -> 0, 10 kHz -> 18 (step capped at 0.49: 20).
  for (const Case c : {Case{130.81f, 0, 500}, Case{130.81f, 3, 503}, Case{20, 1, 1}, Case{10000, 2, 1802},
                       Case{30000, 0, 2000}, Case{130.81f, 9, 503}}) {
    SubState s;
    std::vector<float> out(64);
    sub_render(s, table, c.shape, c.hz, kRate, true, out.data(), out.size());
    EXPECT_EQ(out[10], c.want) << c.hz << " Hz shape " << c.shape;
  }
}

TEST(SubOscillator, PlaysItsCycleAndGlidesLinearlyBetweenChunks) {
  const auto samples = table_of(
      [](size_t, size_t, size_t t) { return float(std::sin(2.0 * std::numbers::pi * double(t) / 2048.0)); });
  const SubTable table{samples.data(), 4};
  SubState s;
  std::vector<float> out(960);
  for (size_t at = 0; at < out.size(); at += 64)
    sub_render(s, table, 0, 1000.0f, kRate, at == 0, out.data() + at, std::min<size_t>(64, out.size() - at));
  for (size_t j = 0; j < out.size(); ++j)
    ASSERT_NEAR(out[j], std::sin(2.0 * std::numbers::pi * 1000.0 * double(j) / kRate), 2e-3) << j;

  // A change of pitch: the phase steps ramp from the old step to the new over the chunk.
  const uint32_t old_step = s.prev_step;
  const uint32_t phase0 = s.phase;
  sub_render(s, table, 0, 2000.0f, kRate, false, out.data(), 64);
  const int64_t delta = (int64_t(s.prev_step) - int64_t(old_step)) / 64;
  uint32_t want = phase0;
  for (int64_t j = 0; j < 64; ++j) want += uint32_t(int64_t(old_step) + (j + 1) * delta);
  EXPECT_EQ(s.phase, want);
  EXPECT_NEAR(double(s.prev_step), 2000.0 / kRate * 4294967296.0, 32.0);  // single precision

  // Silent but needed by a warp: the phase runs on at the plain step.
  const uint32_t before = s.phase;
  sub_advance_silent(s, 2000.0f, kRate, 64);
  EXPECT_EQ(s.phase, uint32_t(before + s.prev_step * 64u));
}

TEST(Noise, ColoursHaveTheirLevelsAndSlopes) {
  struct Case {
    uint32_t type;
    double rms, diff_ratio, tol;  // rms and rms(first difference) / rms
  };
  // White 0.7 x uniform; brown settles near 2.6 x 0.335; pink lies between in slope.
  for (const Case c :
       {Case{kNoiseWhite, 0.7 / std::sqrt(3.0), std::sqrt(2.0), 0.03}, Case{kNoiseBrown, 0.87, 0.09, 0.15}}) {
    NoiseState s;
    noise_start(s, 12345);
    std::vector<float> l(96000), r(96000);
    noise_render(s, c.type, 60, 0, 1, kRate, l.data(), r.data(), l.size());
    std::vector<float> d(l.size() - 1);
    for (size_t i = 1; i < l.size(); ++i) d[i - 1] = l[i] - l[i - 1];
    EXPECT_NEAR(rms(l), c.rms, c.tol * c.rms) << c.type;
    EXPECT_NEAR(rms(d) / rms(l), c.diff_ratio, std::max(0.03, c.tol) * c.diff_ratio) << c.type;
  }
  NoiseState s;
  noise_start(s, 12345);
  std::vector<float> l(96000), r(96000);
  noise_render(s, kNoisePink, 60, 0, 1, kRate, l.data(), r.data(), l.size());
  std::vector<float> d(l.size() - 1);
  for (size_t i = 1; i < l.size(); ++i) d[i - 1] = l[i] - l[i - 1];
  const double slope = rms(d) / rms(l);
  EXPECT_GT(slope, 0.2);
  EXPECT_LT(slope, 1.0);
}

TEST(Noise, SidesAreUncorrelatedUntilNarrowed) {
  // Right becomes (1 - w) left + w right: correlation (1 - w) / sqrt((1 - w)^2 + w^2).
  for (float width : {1.0f, 0.75f, 0.5f, 0.0f}) {
    NoiseState s;
    noise_start(s, 777);
    std::vector<float> l(48000), r(48000);
    noise_render(s, kNoiseWhite, 60, 0, width, kRate, l.data(), r.data(), l.size());
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      lr += double(l[i]) * r[i];
      ll += double(l[i]) * l[i];
      rr += double(r[i]) * r[i];
    }
    const double w = width;
    EXPECT_NEAR(lr / std::sqrt(ll * rr), (1.0 - w) / std::sqrt((1.0 - w) * (1.0 - w) + w * w), 0.03) << width;
  }
  NoiseState s;
  noise_start(s, 777);
  std::vector<float> l(256), r(256);
  noise_render(s, kNoisePink, 60, -0.3f, 0.0f, kRate, l.data(), r.data(), l.size());
  EXPECT_EQ(l, r);
}

TEST(Noise, DigitalStepsAtSixteenTimesTheNoteOnBothSides) {
  NoiseState s;
  noise_start(s, 42);
  std::vector<float> l(48000), r(48000);
  for (size_t at = 0; at < l.size(); at += 64)
    noise_render(s, kNoiseDigital, 69, 0, 1, kRate, l.data() + at, r.data() + at, 64);
  size_t changes = 0;
  for (size_t i = 1; i < l.size(); ++i) {
    const bool cl = l[i] != l[i - 1];
    const bool cr = r[i] != r[i - 1];
    ASSERT_EQ(cl, cr) << i;
    changes += cl;
  }
  EXPECT_NEAR(double(changes), 7040.0, 8.0);  // a new value every 6.8 samples
}

TEST(Noise, ToneDarkensAndThinsAtItsCorners) {
  const auto level = [](float color) {
    NoiseState s;
    noise_start(s, 9);
    std::vector<float> l(96000), r(96000);
    noise_render(s, kNoiseWhite, 60, color, 1, kRate, l.data(), r.data(), l.size());
    return l;
  };
  const auto plain = level(0.0f);
  EXPECT_EQ(level(0.005f), plain);  // inside the dead band
  const double white = rms(plain);
  // One pole on white noise: rms ratio sqrt(k / (2 - k)) for the low-pass, (1 - k) sqrt(2 / (2 - k)) for
  // the rest, with k = 1 - e^(-2 pi fc / rate): 200 Hz at -1, 9 kHz at +1.
  const double kl = 1.0 - std::exp(-2.0 * std::numbers::pi * 200.0 / kRate);
  const double kh = 1.0 - std::exp(-2.0 * std::numbers::pi * 9000.0 / kRate);
  EXPECT_NEAR(rms(level(-1.0f)) / white, std::sqrt(kl / (2.0 - kl)), 0.01);
  EXPECT_NEAR(rms(level(1.0f)) / white, (1.0 - kh) * std::sqrt(2.0 / (2.0 - kh)), 0.02);
}

TEST(GainRamp, PanLawAndRampFromThePreviousGains) {
  float prev[2] = {0.0f, 0.0f};
  const GainRamp centre = pan_gain_ramp(1.0f, 0.0f, true, prev);
  EXPECT_NEAR(centre.start[0], 1.0, 1e-6);
  EXPECT_NEAR(centre.target[1], 1.0, 1e-6);
  const GainRamp left = pan_gain_ramp(0.5f, -1.0f, false, prev);
  EXPECT_NEAR(left.start[0], 1.0, 1e-6);
  EXPECT_NEAR(left.target[0], 0.5 * std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(left.target[1], 0.0, 1e-6);
  const std::vector<float> one(64, 1.0f);
  std::vector<float> bl(64, 0.0f), br(64, 0.0f);
  add_ramped(left, one.data(), one.data(), bl.data(), br.data(), 64);
  for (size_t j = 0; j < 64; ++j) {
    EXPECT_NEAR(bl[j], 1.0 + (j + 1) * (0.5 * std::sqrt(2.0) - 1.0) / 64.0, 1e-5) << j;
    EXPECT_NEAR(br[j], 1.0 - (j + 1) / 64.0, 1e-5) << j;
  }
}

TEST(SubAndNoise, RenderWithoutTheHeap) {
  if (!alloc_counting_available()) GTEST_SKIP() << "allocation counter not linked";
  const auto samples = table_of([](size_t, size_t, size_t) { return 0.5f; });
  std::vector<float> l(64), r(64);
  SubState sub;
  NoiseState noise;
  AllocationProbe probe;
  sub_render(sub, {samples.data(), 4}, 2, 110.0f, kRate, true, l.data(), 64);
  for (uint32_t type = 0; type <= 4; ++type)
    noise_render(noise, type, 60, -0.4f, 0.3f, kRate, l.data(), r.data(), 64);
  EXPECT_EQ(probe.allocations(), 0u);
}

}  // namespace
}  // namespace vq
