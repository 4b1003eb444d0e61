// Limiter: the ceiling on hard signals, look-ahead and latency, release against the window, loudness and
// true-peak read-outs, the sliding window minimum, and rates too low for a look-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "engine/dsp/dynamics/sliding_min.h"
#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

void run_range(Device& d, Stereo& s, size_t from, size_t to) {
  d.process(std::span(s.l).subspan(from, to - from), std::span(s.r).subspan(from, to - from),
            ProcessContext{});
}

Stereo square(size_t n, float rate, float hz) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const double ph = std::fmod(hz * static_cast<double>(i) / rate, 1.0);
    s.l[i] = ph < 0.5 ? 1.0f : -1.0f;
    s.r[i] = -s.l[i];
  }
  return s;
}

Stereo clicks(size_t n, size_t every) {
  Stereo s(n);
  for (size_t i = 0; i < n; i += every) s.l[i] = s.r[i] = ((i / every) % 2 == 0) ? 1.0f : -1.0f;
  return s;
}

TEST(Limiter, CeilingIsNeverExceeded) {
  struct Signal {
    const char* name;
    Stereo (*make)(float rate);
  };
  const Signal signals[] = {
      {"full-scale square", [](float r) { return square(static_cast<size_t>(r), r, 97.0f); }},
      {"click train", [](float) { return clicks(40000, 333); }},
      {"noise",
       [](float r) {
         return Stereo(noise({.frames = static_cast<size_t>(r), .amp = 1.0f, .seed = 1}),
                       noise({.frames = static_cast<size_t>(r), .amp = 1.0f, .seed = 2}));
       }},
  };
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (double ceiling_db : {-1.0, -0.1, -6.0, -12.0}) {
      for (double gain_db : {0.0, 24.0}) {
        for (const Signal& sig : signals) {
          SCOPED_TRACE(::testing::Message()
                       << sig.name << " rate " << rate << " ceiling " << ceiling_db << " gain " << gain_db);
          auto d = prepared("limiter", rate,
                            {{"ceiling_db", ceiling_db}, {"gain_db", gain_db}, {"release_ms", 10}});
          Stereo s = sig.make(rate);
          run(*d, s, {.block = 191});
          const float limit = static_cast<float>(std::pow(10.0, ceiling_db / 20.0)) * (1.0f + 1e-6f);
          EXPECT_LE(std::max(peak(s.l), peak(s.r)), limit);
        }
      }
    }
  }
}

TEST(Limiter, LookaheadLatencyFollowsTheRate) {
  for (const auto& [rate, n] :
       {std::pair{44100.0f, 220u}, std::pair{48000.0f, 240u}, std::pair{96000.0f, 480u}}) {
    auto d = prepared("limiter", rate);
    EXPECT_EQ(d->latency(), n);
  }
}

TEST(Limiter, GainFallsBeforeTheDelayedPeakLeaves) {
  auto d = prepared("limiter", kRate, {{"ceiling_db", -1}});
  const size_t n = 4800, t0 = 2000, N = 240;
  Stereo s = Stereo(sine({.rate = kRate, .hz = 1000.0f, .amp = 0.01f, .frames = n}),
                    sine({.rate = kRate, .hz = 1000.0f, .amp = 0.01f, .frames = n}));
  s.l[t0] = s.r[t0] = 1.0f;
  const Stereo in = s;
  run(*d, s, {.block = 64});
  EXPECT_LE(std::max(peak(s.l), peak(s.r)), 0.8912510f);
  for (size_t i = N; i < t0; ++i) ASSERT_EQ(s.l[i], in.l[i - N]) << "untouched before the peak is seen";
  size_t reduced = 0;
  for (size_t i = t0; i < t0 + N; ++i) {
    if (std::fabs(s.l[i]) < 0.99f * std::fabs(in.l[i - N])) ++reduced;
  }
  EXPECT_GT(reduced, N / 2) << "the bed ahead of the peak is already turned down";
}

// The gain ramps down ahead of a transient instead of dropping in one sample as it comes into view: on a
// steady bed the applied gain moves by a small step per sample, at any rate, and the ceiling holds.
TEST(Limiter, GainRampsDownAheadOfAPeakWithoutAStep) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (float click : {2.0f, 4.0f}) {
      SCOPED_TRACE(::testing::Message() << "rate " << rate << " click " << click);
      auto d = prepared("limiter", rate, {{"ceiling_db", -1}});
      const size_t N = d->latency(), t0 = 3000, n = t0 + 4 * N;
      constexpr float kBed = 0.25f;
      Stereo s(n);
      std::fill(s.l.begin(), s.l.end(), kBed);
      s.r = s.l;
      s.l[t0] = s.r[t0] = click;
      run(*d, s, {.block = 64});
      EXPECT_LE(std::max(peak(s.l), peak(s.r)), 0.8912510f * (1.0f + 1e-6f));
      float largest_step = 0.0f, lowest = 1.0f;
      for (size_t i = N + 1; i < n; ++i) {
        if (i == t0 + N) continue;  // the click itself, clamped
        const float g = s.l[i] / kBed, before = s.l[i - 1] / kBed;
        if (i - 1 != t0 + N) largest_step = std::max(largest_step, std::fabs(g - before));
        lowest = std::min(lowest, g);
      }
      EXPECT_LT(lowest, 0.5f) << "the bed is turned down around the click";
      EXPECT_LT(largest_step, 0.025f) << "the gain steps at most a few hundredths per sample";
    }
  }
}

TEST(Limiter, ReleaseRunsOnlyAfterTheWindowLetsGo) {
  for (const auto& [release_ms, slow] : {std::pair{10.0, false}, std::pair{1000.0, true}}) {
    SCOPED_TRACE(release_ms);
    auto d = prepared("limiter", kRate, {{"ceiling_db", -1}, {"release_ms", release_ms}});
    const size_t t0 = 1000, N = 240;
    Stereo s(t0 + N + 4800 + 1);
    s.l[t0] = s.r[t0] = 1.0f;
    run_range(*d, s, 0, t0 + N);  // the peak entered N samples ago and is still in the window
    EXPECT_GT(d->tap()->slot(0), 0.95f);
    run_range(*d, s, t0 + N, s.size());  // 100 ms later
    if (slow) {
      EXPECT_GT(d->tap()->slot(0), 0.8f);
    } else {
      EXPECT_LT(d->tap()->slot(0), 0.01f);
    }
  }
}

TEST(Limiter, MomentaryAndShortTermLoudnessOfASteadyTone) {
  auto d = prepared("limiter", kRate, {{"gain_db", 0}});
  // 1 kHz at -20 dBFS in both channels reads -20 LUFS. 4800 samples are exactly 100 periods, and the first
  // output block holds the tone for all but the 240 look-ahead samples.
  const size_t block = 4800;
  std::vector<float> momentary, short_term;
  Stereo s = Stereo(sine({.rate = kRate, .hz = 1000.0f, .amp = 0.1f, .frames = block * 40}),
                    sine({.rate = kRate, .hz = 1000.0f, .amp = 0.1f, .frames = block * 40}));
  for (size_t b = 0; b < 40; ++b) {
    run_range(*d, s, b * block, (b + 1) * block);
    momentary.push_back(d->tap()->slot(2));
    short_term.push_back(d->tap()->slot(3));
  }
  const double L = momentary.back();
  EXPECT_NEAR(L, -20.0, 0.05);
  EXPECT_NEAR(short_term.back(), L, 1e-3);
  for (size_t i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    const double avg_m = static_cast<double>(std::min<size_t>(i, 4));
    const double expect_m = i <= 4 ? 10.0 * std::log10((avg_m - 0.05) / avg_m) : 0.0;
    EXPECT_NEAR(momentary[i - 1] - L, expect_m, 0.005);
    EXPECT_NEAR(short_term[i - 1] - L, 10.0 * std::log10((i - 0.05) / i), 0.005);
  }
}

TEST(Limiter, SilenceReadsFloorValues) {
  auto d = prepared("limiter", kRate);
  Stereo s(48000);
  run(*d, s, {.block = 512});
  std::shared_ptr<Tap> tap = d->tap();
  EXPECT_EQ(tap->slot(0), -0.0f);
  EXPECT_EQ(tap->slot(1), -180.0f);
  EXPECT_EQ(tap->slot(2), -120.0f);
  EXPECT_EQ(tap->slot(3), -120.0f);
  EXPECT_EQ(tap->slot(4), -180.0f);
}

TEST(Limiter, TruePeakSeesBetweenSamplesAndHeldPeakDecays) {
  auto d = prepared("limiter", kRate, {{"ceiling_db", 0}});
  // A quarter-rate tone sampled 45 degrees off its peaks: samples reach 0.354, the wave 0.5.
  const size_t n = 9600;
  Stereo s = Stereo(sine({.rate = kRate,
                          .hz = 12000.0f,
                          .amp = 0.5f,
                          .frames = n,
                          .phase = static_cast<float>(std::numbers::pi / 4)}),
                    sine({.rate = kRate,
                          .hz = 12000.0f,
                          .amp = 0.5f,
                          .frames = n,
                          .phase = static_cast<float>(std::numbers::pi / 4)}));
  run(*d, s, {.block = 480});
  ASSERT_NEAR(peak(std::span(s.l).last(1000)), 0.35355f, 1e-4f);
  std::shared_ptr<Tap> tap = d->tap();
  // Four phases at eighth-sample offsets under-read a quarter-rate tone by at most 0.17 dB, while the
  // sample peak sits 3 dB lower.
  for (int slot : {1, 4}) {
    EXPECT_GT(tap->slot(slot), -6.25f);
    EXPECT_LT(tap->slot(slot), -5.95f);
  }
  Stereo tail(24000);
  run_range(*d, tail, 0, 24000);  // the delayed end of the tone still passes at its start
  const float held = tap->slot(1), maximum = tap->slot(4);
  Stereo quiet(24000);
  run_range(*d, quiet, 0, 24000);  // half a second of decay at 20 dB per second
  EXPECT_NEAR(tap->slot(1), held - 10.0f, 0.01f);
  EXPECT_EQ(tap->slot(4), maximum);
  d->reset();
  d->process({}, {}, ProcessContext{});
  EXPECT_EQ(tap->slot(4), -180.0f);
  EXPECT_EQ(tap->slot(2), -120.0f);
}

TEST(Limiter, RateWithoutLookaheadPassesThrough) {
  auto d = prepared("limiter", 150.0f, {{"gain_db", 24}});
  EXPECT_EQ(d->latency(), 0u);
  Stereo in =
      Stereo(noise({.frames = 300, .amp = 1.0f, .seed = 3}), noise({.frames = 300, .amp = 1.0f, .seed = 4}));
  Stereo s = in;
  run(*d, s, {.block = 64});
  EXPECT_EQ(s.l, in.l);
  EXPECT_EQ(s.r, in.r);
  EXPECT_EQ(d->tap()->ring(0).pos.load(), 0u) << "no meter moves";
  EXPECT_EQ(d->tap()->slot(2), -120.0f) << "the momentary loudness stays at its floor";
}

TEST(SlidingMin, MatchesAFullScanOfTheWindow) {
  for (size_t window : {size_t{1}, size_t{2}, size_t{7}, size_t{240}}) {
    SCOPED_TRACE(window);
    SlidingMin m;
    m.resize(window);
    const std::vector<float> v = noise({.frames = 5000, .amp = 1.0f, .seed = static_cast<uint32_t>(window)});
    std::deque<float> recent;
    for (size_t i = 0; i < v.size(); ++i) {
      // Runs of equal values and long rises exercise the queue's pops.
      const float x = (i / 50) % 3 == 0   ? std::round(v[i] * 3.0f)
                      : (i / 50) % 3 == 1 ? static_cast<float>(i % 50)
                                          : v[i];
      recent.push_back(x);
      if (recent.size() > window) recent.pop_front();
      ASSERT_EQ(m.push(x), *std::min_element(recent.begin(), recent.end())) << "at " << i;
    }
    m.clear();
    EXPECT_EQ(m.push(5.0f), 5.0f) << "clear forgets every value";
  }
  SlidingMin none;
  EXPECT_EQ(none.push(3.0f), 3.0f);
}

}  // namespace
}  // namespace vq::test
