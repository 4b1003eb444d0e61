// The live spectrum curve of a tap ring and text painted at an aligned point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "panels/graph/graph.h"
#include "tests/engine/framework/alloc_count.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

constexpr float kRate = 48000.0f;
constexpr double kTwoPi = 6.283185307179586;
const FreqGraph kGraph{0, 0, 480, 200, 20, 20000};

// The frequency of curve point i of n on a graph.
double point_hz(const FreqGraph& g, size_t i, size_t n) {
  return g.low * std::pow(g.high / g.low, (static_cast<double>(i) + 0.5) / static_cast<double>(n));
}

// Writes `count` samples of a sine that completes `bin` cycles per 8192 samples, continuing its phase.
struct SineWriter {
  double bin;
  double amplitude = 1.0;
  uint64_t t = 0;
  void write(TapRing& ring, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++t)
      tap_ring_push(ring,
                    static_cast<float>(amplitude * std::sin(kTwoPi * bin * static_cast<double>(t) / 8192.0)));
  }
};

void write_noise(TapRing& ring, uint32_t count, uint32_t seed) {
  std::mt19937 gen(seed);
  for (uint32_t i = 0; i < count; ++i)
    tap_ring_push(ring, static_cast<float>(gen()) / 4294967296.0f * 2.0f - 1.0f);
}

size_t peak_index(const std::vector<float>& curve) {
  return static_cast<size_t>(std::max_element(curve.begin(), curve.end()) - curve.begin());
}

TEST(TapSpectrum, SinePeaksAtItsFrequencyAndRisesAtTheRiseRate) {
  TapRing ring(8192);
  SineWriter sine{170.0};  // 996 Hz at 48 kHz
  sine.write(ring, 8192);
  // One frame with dt = 1 lands on the target itself; the same samples with dt = 0.01 close 30 % of the way.
  SpectrumState target = spectrum_state_new(), slow = spectrum_state_new();
  tap_spectrum(target, ring, kRate, kGraph, 480, 1.0f, 0.0f);
  tap_spectrum(slow, ring, kRate, kGraph, 480, 0.01f, 0.0f);
  ASSERT_EQ(target.curve.size(), 480u);
  ASSERT_EQ(slow.curve.size(), 480u);
  for (size_t i = 0; i < 480; ++i) {
    ASSERT_TRUE(std::isfinite(target.curve[i]));
    EXPECT_NEAR(slow.curve[i], -140.0f + (target.curve[i] + 140.0f) * 0.3f, 1e-3f) << i;
  }
  const double peak_hz = point_hz(kGraph, peak_index(target.curve), 480);
  EXPECT_LT(std::abs(std::log2(peak_hz / (170.0 * kRate / 8192.0))), 1.0 / 12.0) << peak_hz;
  EXPECT_GT(target.curve[peak_index(target.curve)], -20.0f);
  EXPECT_LT(target.curve[static_cast<size_t>(480 * std::log(5.0) / std::log(1000.0))], -90.0f);  // ~100 Hz

  // The next frame, with new samples of the same sine, closes another 30 % of what is left.
  const std::vector<float> first = slow.curve;
  sine.write(ring, 800);
  tap_spectrum(slow, ring, kRate, kGraph, 480, 0.01f, 0.0f);
  const size_t p = peak_index(target.curve);
  EXPECT_NEAR(slow.curve[p], first[p] + (target.curve[p] - first[p]) * 0.3f, 0.05f);
}

TEST(TapSpectrum, FallsAtMostTwentySixDbPerSecondWhileSamplesArrive) {
  TapRing ring(8192);
  SineWriter sine{170.0};
  sine.write(ring, 8192);
  SpectrumState s = spectrum_state_new();
  tap_spectrum(s, ring, kRate, kGraph, 480, 1.0f, 0.0f);
  const std::vector<float> before = s.curve;
  const size_t p = peak_index(before);
  for (uint32_t i = 0; i < 8192; ++i) tap_ring_push(ring, 0.0f);  // silence: every target is -140
  tap_spectrum(s, ring, kRate, kGraph, 480, 0.1f, 0.0f);
  EXPECT_NEAR(s.curve[p], before[p] - 2.6f, 1e-4f);
  for (size_t i = 0; i < 480; ++i) EXPECT_NEAR(s.curve[i], std::max(before[i] - 2.6f, -140.0f), 1e-3f) << i;
}

TEST(TapSpectrum, IdleCurveKeepsFollowingThenSinksToRest) {
  TapRing ring(8192);
  SineWriter sine{170.0};
  sine.write(ring, 8192);
  SpectrumState s = spectrum_state_new();
  tap_spectrum(s, ring, kRate, kGraph, 480, 0.001f, 0.0f);
  const size_t p = peak_index(s.curve);
  // No new samples for 0.1 s: the curve still rises towards the spectrum it last saw.
  float last = s.curve[p];
  for (int frame = 0; frame < 4; ++frame) {
    tap_spectrum(s, ring, kRate, kGraph, 480, 0.025f, 0.0f);
    EXPECT_GT(s.curve[p], last + 0.5f) << frame;
    last = s.curve[p];
  }
  EXPECT_NEAR(s.idle_time, 0.1f, 1e-6f);
  // Past 0.15 s it falls 26 dB per second however loud the last spectrum was.
  tap_spectrum(s, ring, kRate, kGraph, 480, 0.0625f, 0.0f);
  EXPECT_NEAR(s.curve[p], last - 26.0f * 0.0625f, 1e-4f);
  last = s.curve[p];
  tap_spectrum(s, ring, kRate, kGraph, 480, 0.25f, 0.0f);
  EXPECT_NEAR(s.curve[p], last - 6.5f, 1e-4f);
  // A level below the rest rises to it at the rise rate.
  s.curve[0] = -200.0f;
  tap_spectrum(s, ring, kRate, kGraph, 480, 0.01f, 0.0f);
  EXPECT_NEAR(s.curve[0], -200.0f + 60.0f * 0.3f, 1e-3f);
  for (int frame = 0; frame < 40; ++frame) tap_spectrum(s, ring, kRate, kGraph, 480, 0.5f, 0.0f);
  for (float v : s.curve) ASSERT_EQ(v, -140.0f);
  // New samples wake it up again.
  sine.write(ring, 800);
  tap_spectrum(s, ring, kRate, kGraph, 480, 0.01f, 0.0f);
  EXPECT_EQ(s.idle_time, 0.0f);
  EXPECT_GT(s.curve[p], -140.0f);
}

TEST(TapSpectrum, ChangingThePointCountResetsTheCurve) {
  TapRing ring(8192);
  write_noise(ring, 8192, 3);
  SpectrumState s = spectrum_state_new();
  tap_spectrum(s, ring, kRate, kGraph, 480, 1.0f, 0.0f);
  for (float v : s.curve) ASSERT_GT(v, -80.0f);
  // dt = 0 moves nothing, so what is left shows what the call started from.
  const std::vector<float> kept = s.curve;
  write_noise(ring, 800, 4);
  tap_spectrum(s, ring, kRate, kGraph, 480, 0.0f, 0.0f);
  EXPECT_EQ(s.curve, kept);
  write_noise(ring, 800, 5);
  tap_spectrum(s, ring, kRate, kGraph, 240, 0.0f, 0.0f);
  ASSERT_EQ(s.curve.size(), 240u);
  for (float v : s.curve) ASSERT_EQ(v, -140.0f);
  // No points asked for is taken as one.
  tap_spectrum(s, ring, kRate, kGraph, 0, 1.0f, 0.0f);
  ASSERT_EQ(s.curve.size(), 1u);
  EXPECT_TRUE(std::isfinite(s.curve[0]));
}

// A full-scale sine on a bin reads 0 dB where a point interpolates between bins, its neighbours -6 dB. Where
// a point takes the mean power of its band, the Hann-spread power (1 + 2 · 0.25) shares the band's bins: at
// least two bins (at most -2 dB), at most about 0.115 · bin + 2 of them. The switch lies at 13 bins whatever
// the rate.
TEST(TapSpectrum, LowPointsInterpolateHighPointsAverageTheBand) {
  struct Case {
    float rate;
    double bin;
    bool interpolates;
  };
  const Case cases[] = {
      {48000.0f, 12.0, true},    // 70 Hz
      {48000.0f, 14.0, false},   // 82 Hz
      {48000.0f, 20.0, false},   // 117 Hz
      {48000.0f, 170.0, false},  // 996 Hz
      {96000.0f, 10.0, true},    // 117 Hz
      {96000.0f, 12.0, true},    // 141 Hz
      {96000.0f, 14.0, false},   // 164 Hz
  };
  for (const Case& c : cases) {
    TapRing ring(8192);
    SineWriter{c.bin}.write(ring, 8192);
    SpectrumState s = spectrum_state_new();
    tap_spectrum(s, ring, c.rate, kGraph, 640, 1.0f, 0.0f);
    const size_t p = peak_index(s.curve);
    const float peak = s.curve[p];
    const double hz = c.bin * c.rate / 8192.0;
    EXPECT_LT(std::abs(std::log2(point_hz(kGraph, p, 640) / hz)), 1.0 / 12.0) << hz;
    if (c.interpolates) {
      EXPECT_NEAR(peak, 0.0f, 1.0f) << hz;
      // Its neighbour bins read -6 dB: a point between reads the straight line in dB between the two.
      int between = 0;
      for (size_t i = 0; i < 640; ++i) {
        const double off = std::abs(point_hz(kGraph, i, 640) / (c.rate / 8192.0) - c.bin);
        if (off >= 1.0) continue;
        ++between;
        EXPECT_NEAR(s.curve[i], 20.0 * std::log10(0.5) * off, 0.1) << hz << " " << off;
      }
      EXPECT_GE(between, 4) << hz;
    } else {
      const double width = 0.115 * c.bin;
      EXPECT_LT(peak, std::min(-1.9, 10.0 * std::log10(1.5 / std::max(std::floor(width), 2.0)) + 0.1)) << hz;
      EXPECT_GT(peak, 10.0 * std::log10(1.0 / (width + 2.0)) - 0.5) << hz;
    }
  }
}

TEST(TapSpectrum, TiltPivotsAtOneKilohertz) {
  TapRing ring(8192);
  write_noise(ring, 8192, 7);
  const FreqGraph g{0, 0, 480, 200, 0.25, 20000};  // the lowest points lie under 1 Hz
  SpectrumState flat = spectrum_state_new(), tilted = spectrum_state_new();
  tap_spectrum(flat, ring, kRate, g, 480, 1.0f, 0.0f);
  tap_spectrum(tilted, ring, kRate, g, 480, 1.0f, 4.5f);
  bool below_one_hz = false;
  for (size_t i = 0; i < 480; ++i) {
    const double f = point_hz(g, i, 480);
    below_one_hz = below_one_hz || f < 1.0;
    const double want = 4.5 * std::log2(std::max(f / 1000.0, 0.001));
    EXPECT_NEAR(tilted.curve[i] - flat.curve[i], want, 2e-3) << f;
  }
  EXPECT_TRUE(below_one_hz);
}

TEST(TapSpectrum, ShortRingAndBadRatesStayFinite) {
  // A ring shorter than the transform: the front of the buffer stays zero, the sine still shows.
  TapRing short_ring(1024);
  SineWriter{170.0}.write(short_ring, 4096);
  SpectrumState s = spectrum_state_new();
  tap_spectrum(s, short_ring, kRate, kGraph, 480, 1.0f, 0.0f);
  for (size_t i = 0; i < 8192 - 1024; ++i) ASSERT_EQ(s.samples[i], 0.0f) << i;
  EXPECT_NE(s.samples[8191], 0.0f);
  EXPECT_LT(std::abs(std::log2(point_hz(kGraph, peak_index(s.curve), 480) / 996.0)), 1.0 / 6.0);

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float rate : {0.0f, -48000.0f, nan, inf}) {
    TapRing ring(8192);
    SineWriter sine{170.0};
    sine.write(ring, 8192);
    SpectrumState bad = spectrum_state_new();
    tap_spectrum(bad, ring, kRate, kGraph, 100, 1.0f, 0.0f);
    const size_t p = peak_index(bad.curve);
    const float before = bad.curve[p];
    sine.write(ring, 800);
    tap_spectrum(bad, ring, rate, kGraph, 100, 0.1f, 3.0f);
    for (float v : bad.curve) ASSERT_TRUE(std::isfinite(v)) << rate;
    EXPECT_NEAR(bad.curve[p], before - 2.6f, 1e-4f) << rate;  // no analysis: it sinks as when idle
  }
  // An axis without a usable range sinks the curve the same way.
  {
    TapRing ring(8192);
    SineWriter{170.0}.write(ring, 8192);
    SpectrumState bad = spectrum_state_new();
    tap_spectrum(bad, ring, kRate, FreqGraph{0, 0, 100, 100, 0.0, 20000}, 100, 0.1f, 0.0f);
    for (float v : bad.curve) ASSERT_EQ(v, -140.0f);
  }
  // A state that was never set up gets its buffers on first use.
  TapRing ring(8192);
  SineWriter{170.0}.write(ring, 8192);
  SpectrumState blank;
  tap_spectrum(blank, ring, kRate, kGraph, 50, 1.0f, 0.0f);
  ASSERT_EQ(blank.curve.size(), 50u);
  EXPECT_GT(*std::max_element(blank.curve.begin(), blank.curve.end()), -40.0f);
}

TEST(PaintTextAligned, RectanglePerAlignment) {
  test::FakeFrames h;
  h.frame(0, 0, false, [](PanelContext&) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    Painter p(list);
    ImFont* font = ImGui::GetFont();
    const ImVec2 at(200, 100);
    const ImVec4 left = paint_text_aligned(p, at, 0, "1k", font, 8.5f, 0xffa9a09a);
    const float w = left.z - left.x;
    EXPECT_GT(w, 0.0f);
    EXPECT_EQ(left.x, at.x);
    EXPECT_NEAR((left.y + left.w) * 0.5f, at.y, 1e-4f);
    EXPECT_GT(left.w - left.y, 0.0f);
    const ImVec4 wide = paint_text_aligned(p, at, 0, "10000k", font, 8.5f, 0xffa9a09a);
    EXPECT_GT(wide.z - wide.x, 2.0f * w);
    const ImVec4 centre = paint_text_aligned(p, at, 1, "1k", font, 8.5f, 0xffa9a09a);
    EXPECT_NEAR(centre.x, at.x - w * 0.5f, 1e-4f);
    EXPECT_NEAR(centre.z, at.x + w * 0.5f, 1e-4f);
    for (int align : {2, -1, 7}) {
      const ImVec4 right = paint_text_aligned(p, at, align, "1k", font, 8.5f, 0xffa9a09a);
      EXPECT_NEAR(right.x, at.x - w, 1e-4f) << align;
      EXPECT_EQ(right.z, at.x) << align;
      EXPECT_EQ(right.y, left.y) << align;
      EXPECT_EQ(right.w, left.w) << align;
    }
    // The glyphs land inside the rectangle the call answers.
    const int before = list->VtxBuffer.Size;
    const ImVec4 r = paint_text_aligned(p, ImVec2(300, 50), 1, "500", font, 8.5f, 0xff7f756e);
    ASSERT_GT(list->VtxBuffer.Size, before);
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
      const ImVec2 v = list->VtxBuffer[i].pos;
      EXPECT_GE(v.x, r.x - 0.5f);
      EXPECT_LE(v.x, r.z + 0.5f);
      EXPECT_GE(v.y, r.y - 0.5f);
      EXPECT_LE(v.y, r.w + 0.5f);
    }
    // Empty text paints nothing and occupies no width.
    const int empty_before = list->VtxBuffer.Size;
    const ImVec4 e = paint_text_aligned(p, at, 1, "", font, 8.5f, 0xff7f756e);
    EXPECT_EQ(list->VtxBuffer.Size, empty_before);
    EXPECT_EQ(e.x, e.z);
  });
}

TEST(Spectrum, AnalysingFreshSamplesAllocatesNothingOnceWarm) {
  SpectrumState s = spectrum_state_new();
  const auto tap = Tap::make(1, 8192);
  const FreqGraph g{0, 0, 800, 300, 20, 20000};
  uint64_t counted = 1;
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < 400; ++i)
      tap_ring_push(tap->ring(0), std::sin(0.1f * static_cast<float>(i + 400 * frame)));
    test::AllocationScope scope;
    tap_spectrum(s, tap->ring(0), 48000.0f, g, 266, 1.0f / 60.0f, 0.0f);
    counted = scope.count();
  }
  if (!alloc_counting_available()) GTEST_SKIP() << "the allocation counter is compiled out";
  EXPECT_EQ(counted, 0u);
  EXPECT_GT(*std::max_element(s.curve.begin(), s.curve.end()), -120.0f);
}

}  // namespace
}  // namespace vq
