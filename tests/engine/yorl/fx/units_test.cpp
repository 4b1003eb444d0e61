// The rack's units one at a time, measured on their output: the FIR oversampler's design, delay and
// pass-band, and each unit's edge cases (curves, bands, the squash law, freeze, ring mode, sync times,
// line lengths, identities at mix 0 or 0 dB).
// Index of sections:
// [SECTION] Helpers
// [SECTION] FIR oversampler
// [SECTION] Distortion
// [SECTION] Multiband squash
// [SECTION] Shimmer and shifter
// [SECTION] Pump, tempo units and wah
// [SECTION] Delay, tape stop and reverb
// [SECTION] Compressor, EQ and neutral settings
// [SECTION] Chorus, dimension, filter and resonator
// [SECTION] Paths switched back
// [SECTION] Value slices
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "engine/yorl/fx/comp_eq_units.h"
#include "engine/yorl/fx/delay_units.h"
#include "engine/yorl/fx/distortion_unit.h"
#include "engine/yorl/fx/filter_units.h"
#include "engine/yorl/fx/fir_oversampler.h"
#include "engine/yorl/fx/modulation_units.h"
#include "engine/yorl/fx/reverb_unit.h"
#include "engine/yorl/fx/shifter_unit.h"
#include "engine/yorl/fx/shimmer_unit.h"
#include "engine/yorl/fx/squash_unit.h"
#include "engine/yorl/fx/tempo_units.h"
#include "engine/yorl/fx/wah_unit.h"
#include "tests/support/signals.h"

namespace vq::yfx {
namespace {

// [SECTION] Helpers

using test::Stereo;

constexpr float kRate = 48000.0f;

// Runs the unit over the signal in chunks of 64 frames, as the rack and the standalone device do.
void run_unit(FxUnit& u, std::span<const float> values, Stereo& s, UnitContext ctx = {}, size_t chunk = 64) {
  ctx.sample_rate = kRate;
  for (size_t i = 0; i < s.size(); i += chunk) {
    const size_t n = std::min(chunk, s.size() - i);
    u.process(values, std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
    if (ctx.transport.playing) ctx.transport.position += n;
  }
}

template <typename Unit>
void prepared(Unit& u) {
  u.prepare(kRate);
  u.reset();
}

double amp_at(const std::vector<float>& x, double hz, size_t from, size_t to) {
  return std::abs(test::component(x, hz, kRate, from, to));
}

// [SECTION] FIR oversampler

TEST(FirOversampler, DesignsAddUpToTheirGainAndAreSymmetric) {
  FirOversampler os;
  const FirStage& a = os.stage_a();
  ASSERT_EQ(a.up_coef.size(), 63u);
  EXPECT_NEAR(std::accumulate(a.up_coef.begin(), a.up_coef.end(), 0.0), 2.0, 1e-5);
  EXPECT_NEAR(std::accumulate(a.down_coef.begin(), a.down_coef.end(), 0.0), 1.0, 1e-5);
  for (size_t k = 0; k < 31; ++k) {
    EXPECT_EQ(a.up_coef[k], a.up_coef[62 - k]) << k;
    EXPECT_EQ(a.down_coef[k], a.down_coef[62 - k]) << k;
  }
  EXPECT_GT(a.up_coef[31], a.up_coef[30]);  // the centre tap is the largest
}

TEST(FirOversampler, ImpulseDelayAndPassBandMatchTheLatency) {
  for (const uint32_t factor : {2u, 4u}) {
    SCOPED_TRACE(factor);
    FirOversampler os;
    os.set_factor(factor);
    std::vector<float> out(400);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = os.run(i == 100 ? 1.0f : 0.0f, [](float v) { return v; });
    EXPECT_EQ(test::argmax_abs(out), 100 + os.latency());
    EXPECT_EQ(os.latency(), factor == 2 ? 31u : 39u);

    os.clear();
    const std::vector<float> in = test::sine({.rate = kRate, .hz = 1000, .amp = 0.5, .frames = 9600});
    std::vector<float> y(in.size());
    for (size_t i = 0; i < in.size(); ++i) y[i] = os.run(in[i], [](float v) { return v; });
    EXPECT_NEAR(test::db(amp_at(y, 1000, 4800, 9600) / 0.5), 0.0, 0.05);
    // The output is the input moved by the latency.
    for (size_t i = 4800; i < 4900; ++i) EXPECT_NEAR(y[i], in[i - os.latency()], 5e-3f) << i;
  }
}

TEST(FirOversampler, ChangingTheFactorClearsTheHistories) {
  FirOversampler os;
  os.set_factor(2);
  for (int i = 0; i < 100; ++i) os.run(0.9f, [](float v) { return v; });
  os.set_factor(4);
  os.set_factor(2);
  // Nothing of the old input may come out again.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(os.run(0.0f, [](float v) { return v; }), 0.0f) << i;
}

// [SECTION] Distortion

// Distortion values in rack order, defaults of the rack rows.
std::vector<float> dist_values(std::initializer_list<std::pair<size_t, float>> changes) {
  std::vector<float> v = {0, 12, 20000, 1, 20, 0, 0, 0, 150, 3000, -12, -6};
  for (auto [i, x] : changes) v[i] = x;
  return v;
}

TEST(DistortionUnit, HardClipAtZeroDriveIsAClampToOne) {
  DistortionUnit d;
  prepared(d);
  const auto v = dist_values({{0, 2}, {1, 0}});
  d.set_params(v);
  Stereo quiet = test::stereo_sine({.rate = kRate, .hz = 200, .amp = 0.5, .frames = 9600});
  run_unit(d, v, quiet);
  EXPECT_NEAR(test::db(amp_at(quiet.l, 200, 4800, 9600) / 0.5), 0.0, 0.05) << "below 1 it passes";
  // Above 1 the level is that of the clamped sine (the 20 kHz tone filter rings a little on the edges).
  Stereo loud = test::stereo_sine({.rate = kRate, .hz = 200, .amp = 2.0, .frames = 9600});
  std::vector<float> clamped(loud.l);
  for (float& x : clamped) x = std::clamp(x, -1.0f, 1.0f);
  run_unit(d, v, loud);
  EXPECT_NEAR(test::db(test::rms(loud.l, 4800, 9600) / test::rms(clamped, 4800, 9600)), 0.0, 0.1);
  EXPECT_LT(test::peak(std::span<const float>(loud.l).subspan(4800)), 1.1f);
}

TEST(DistortionUnit, HighDriveIsLevelCompensated) {
  // Tube at 36 dB: both sides saturate, the positive one at 1 / sqrt(10^(36/20)) = 0.126, the negative
  // one at 0.126 / 0.7 = 0.180, so the swing is 0.306 whatever the input level.
  for (const double amp : {0.3, 1.0}) {
    DistortionUnit d;
    prepared(d);
    const auto v = dist_values({{0, 1}, {1, 36}});
    Stereo s = test::stereo_sine({.rate = kRate, .hz = 200, .amp = amp, .frames = 9600});
    run_unit(d, v, s);
    const auto tail = std::span<const float>(s.l).subspan(4800);
    const float swing =
        *std::max_element(tail.begin(), tail.end()) - *std::min_element(tail.begin(), tail.end());
    EXPECT_NEAR(swing, 0.306f, 0.03f) << amp;
  }
}

TEST(DistortionUnit, PreHighPassKeepsTheLowsClean) {
  // A 60 Hz tone under a 500 Hz pre high-pass passes round the curve: hardly any harmonics.
  const Stereo in = test::stereo_sine({.rate = kRate, .hz = 60, .amp = 0.8, .frames = 19200});
  auto third = [&](float pre) {
    DistortionUnit d;
    prepared(d);
    Stereo s = in;
    run_unit(d, dist_values({{0, 2}, {1, 30}, {4, pre}}), s);
    return test::db(amp_at(s.l, 180, 9600, 19200) / amp_at(s.l, 60, 9600, 19200));
  };
  EXPECT_GT(third(20), -25.0) << "without the pre filter the low tone is clipped";
  EXPECT_LT(third(500), -40.0) << "with it the lows bypass the curve";
}

TEST(DistortionUnit, OversampledDryAndWetStayAligned) {
  // Quality 1, a linear setting, mix 0.5: misaligned paths would comb-filter a 2 kHz tone by ~4 dB.
  for (const float quality : {1.0f, 2.0f}) {
    DistortionUnit d;
    prepared(d);
    const auto v = dist_values({{0, 2}, {1, 0}, {3, 0.5f}, {6, quality}});
    d.set_params(v);
    Stereo s = test::stereo_sine({.rate = kRate, .hz = 2000, .amp = 0.3, .frames = 9600});
    run_unit(d, v, s);
    EXPECT_NEAR(test::db(amp_at(s.l, 2000, 4800, 9600) / 0.3), 0.0, 0.2) << quality;
  }
}

TEST(DistortionUnit, DynamicsRestoresTheInputLevel) {
  const Stereo in = test::stereo_sine({.rate = kRate, .hz = 300, .amp = 0.05, .frames = 19200});
  auto level = [&](float dynamics) {
    DistortionUnit d;
    prepared(d);
    Stereo s = in;
    run_unit(d, dist_values({{0, 0}, {1, 36}, {5, dynamics}}), s);
    return test::db(test::rms(s.l, 9600, 19200) / test::rms(in.l, 9600, 19200));
  };
  EXPECT_GT(std::fabs(level(0.0f)), 6.0) << "drive alone moves the level";
  EXPECT_NEAR(level(1.0f), 0.0, 1.5) << "dynamics 1 follows the input's envelope";
}

TEST(DistortionUnit, BitcrushQuantisesAndHolds) {
  // Drive 36 dB on type 5: 5.66 levels and a hold of 25 samples; with the tone and DC filters out of
  // the way the output holds each value for the hold length.
  DistortionUnit d;
  prepared(d);
  const auto v = dist_values({{0, 5}, {1, 36}});
  Stereo s = test::stereo_sine({.rate = kRate, .hz = 50, .amp = 0.9, .frames = 4800});
  run_unit(d, v, s);
  size_t longest = 0, run = 1;
  for (size_t i = 2401; i < s.size(); ++i) {
    run = std::fabs(s.l[i] - s.l[i - 1]) > 0.02f ? 1 : run + 1;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, 24u);
  EXPECT_LE(test::max_step(s.l, 2400), 0.5f);
}

// [SECTION] Multiband squash

TEST(MultibandSquash, AmountZeroSumsTheBandsBackToTheInputLevel) {
  MultibandSquash q;
  prepared(q);
  const float v[] = {0, 10, 120, 0, 1};
  for (const double hz : {50.0, 1000.0, 9000.0}) {
    Stereo s = test::stereo_sine({.rate = kRate, .hz = hz, .amp = 0.3, .frames = 9600});
    run_unit(q, v, s);
    EXPECT_NEAR(test::db(amp_at(s.l, hz, 4800, 9600) / 0.3), 0.0, 0.05) << hz;
  }
  std::array<float, 8> out{};
  q.reset();
  q.readout(out);
  EXPECT_EQ(out[0], -90.0f);
  EXPECT_EQ(out[2], -90.0f);
}

TEST(MultibandSquash, SteadyBandLevelsFollowTheLaw) {
  // A DC level is a steady low band (the other two settle to 0), so the band's level is the input's:
  // at -10 dB it comes down 4.5 dB, at -50 up 9.6, at -70 up 9 (half the 18 dB cap), at -90 not at all.
  const struct { double level_db, expect_db; } cases[] = {{-10, -4.5}, {-50, 9.6}, {-70, 9.0}, {-90, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level_db);
    MultibandSquash q;
    prepared(q);
    const float v[] = {1, 10, 120, 0, 1};
    const auto level = static_cast<float>(std::pow(10.0, c.level_db / 20.0));
    Stereo s(96000, level);
    run_unit(q, v, s);
    EXPECT_NEAR(test::db(s.l.back() / level), c.expect_db, 0.05);
  }
}

// [SECTION] Shimmer and shifter

TEST(ShimmerUnit, FreezeHoldsTheTail) {
  ShimmerUnit sh;
  prepared(sh);
  // Short decay, so an unfrozen tail would be long gone.
  std::vector<float> v = {0.3f, 0.5f, 0.3f, 0.0f, 0, 0, 1, 0, 20, 1};
  Stereo s = test::stereo_noise({.frames = 96000 * 2, .amp = 0.5, .seed = 9});
  std::fill(s.l.begin() + 24000, s.l.end(), 0.0f);
  std::fill(s.r.begin() + 24000, s.r.end(), 0.0f);
  Stereo frozen = s;
  std::vector<float> open = v;
  open[6] = 0;
  run_unit(sh, v, frozen);
  std::array<float, 8> out{};
  sh.readout(out);
  EXPECT_EQ(out[1], 1.0f);
  ShimmerUnit plain;
  prepared(plain);
  run_unit(plain, open, s);
  const double held = test::rms(frozen.l, 150000, 192000), gone = test::rms(s.l, 150000, 192000);
  EXPECT_GT(test::db(held), -40.0);
  EXPECT_LT(test::db(gone / held), -60.0);
}

// A frozen loop at unity still wore down where its lines read between samples: the tail fell 8 to 9 dB
// over 20 s and its highs went first, at every rate and size but whole-sample lengths without mod.
TEST(ShimmerUnit, AFrozenTailKeepsItsLevelAndItsHighs) {
  const struct {
    float rate, mod;
  } cases[] = {{48000.0f, 0.0f}, {48000.0f, 0.3f}, {44100.0f, 0.0f}, {44100.0f, 0.3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", mod " << c.mod);
    ShimmerUnit sh;
    sh.prepare(c.rate);
    const auto at = [&](double seconds) { return static_cast<size_t>(seconds * c.rate); };
    std::vector<float> v = {6, 0.8f, 0.3f, 0.4f, 0, c.mod, 0, 20, 180, 1};
    Stereo s = test::stereo_noise({.frames = at(16.0), .amp = 0.5, .seed = 5});
    std::fill(s.l.begin() + at(1.0), s.l.end(), 0.0f);
    std::fill(s.r.begin() + at(1.0), s.r.end(), 0.0f);
    UnitContext ctx;
    ctx.sample_rate = c.rate;
    for (size_t i = 0; i < s.size(); i += 64) {
      v[6] = i >= at(1.0) ? 1.0f : 0.0f;
      const size_t n = std::min<size_t>(64, s.size() - i);
      sh.process(v, std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
    }
    // The first difference weighs the top octaves: it tells the highs from the body of the tail.
    std::vector<float> diff(s.size());
    for (size_t i = 1; i < s.size(); ++i) diff[i] = s.l[i] - s.l[i - 1];
    const auto level = [&](const std::vector<float>& x, double from) {
      return test::db(test::rms(x, at(from), at(from + 1.0)));
    };
    EXPECT_NEAR(level(s.l, 15.0), level(s.l, 1.2), 1.0) << "the tail's level";
    EXPECT_NEAR(level(diff, 15.0), level(diff, 1.2), 1.0) << "the tail's highs";
  }
}

// A tone cut at `tone_end` through a shimmer unit whose values `set` moves every 64 frames (at time t).
Stereo shimmer_tone(float rate, double hz, double seconds, double tone_end, std::vector<float> v,
                    const std::function<void(double t, std::vector<float>& v)>& set) {
  const auto at = [&](double s) { return static_cast<size_t>(s * rate); };
  ShimmerUnit sh;
  sh.prepare(rate);
  Stereo s = test::stereo_sine({.rate = rate, .hz = hz, .amp = 0.5, .frames = at(seconds)});
  std::fill(s.l.begin() + at(tone_end), s.l.end(), 0.0f);
  std::fill(s.r.begin() + at(tone_end), s.r.end(), 0.0f);
  UnitContext ctx;
  ctx.sample_rate = rate;
  for (size_t i = 0; i < s.size(); i += 64) {
    set(static_cast<double>(i) / rate, v);
    const size_t n = std::min<size_t>(64, s.size() - i);
    sh.process(v, std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
  }
  return s;
}

// A size moved while frozen jumped the whole-sample reads, and the lossless loop kept every jump: a
// crackle 24 dB under the held tail for as long as it stayed frozen.
TEST(ShimmerUnit, ASizeMovedWhileFrozenLeavesNoCrackle) {
  const float rate = 48000.0f;
  const auto at = [&](double seconds) { return static_cast<size_t>(seconds * rate); };
  // The second difference of a held low tone lies far under it; a jump in the loop stands out there.
  const auto crackle = [&](float size_from, float size_to) {
    const Stereo s = shimmer_tone(
        rate, 150.0, 8.0, 1.0, {6, size_from, 0.3f, 0.4f, 0, 0, 0, 20, 20, 1},
        [&](double t, std::vector<float>& v) {
          v[6] = t >= 1.0 ? 1.0f : 0.0f;
          v[1] = t < 2.0
                     ? size_from
                     : (t < 3.0 ? size_from + (size_to - size_from) * static_cast<float>(t - 2.0) : size_to);
        });
    std::vector<float> d2(s.size());
    for (size_t i = 2; i < s.size(); ++i) d2[i] = s.l[i] - 2.0f * s.l[i - 1] + s.l[i - 2];
    return test::db(test::rms(d2, at(7.0), at(8.0)) / test::rms(s.l, at(7.0), at(8.0)));
  };
  const double still = crackle(0.8f, 0.8f);
  EXPECT_LT(crackle(0.8f, 0.75f), still + 6.0);
  EXPECT_LT(crackle(0.8f, 0.3f), still + 6.0);
}

// Frozen, the size moved, then unfrozen: the tail keeps its pitch and its level. Held at its old lengths
// until the release, the read swept onto the new ones within 50 ms and transposed the whole tail (+1.3
// semitones for 0.8 -> 0.7, -18 for 0.3 -> 1); a blend of the two reads over the whole ramp lost up to
// 3 dB on each pass (5-7 dB in all), and an equal-power blend gained up to 7 dB on small moves.
TEST(ShimmerUnit, ATailUnfrozenAfterASizeMoveKeepsItsPitchAndLevel) {
  const float rate = 48000.0f;
  const auto at = [&](double seconds) { return static_cast<size_t>(seconds * rate); };
  const auto tail = [&](float size_from, float size_to) {
    return shimmer_tone(rate, 440.0, 3.0, 0.5, {6, size_from, 0, 0, 0, 0, 0, 0, 20, 1},
                        [&](double t, std::vector<float>& v) {
                          v[6] = t >= 0.6 && t < 2.0 ? 1.0f : 0.0f;
                          v[1] = t < 1.0 ? size_from : size_to;
                        });
  };
  // The release's level against the frozen tail's.
  const auto released_db = [&](const Stereo& s) {
    return test::db(test::rms(s.l, at(2.1), at(2.3)) / test::rms(s.l, at(1.8), at(2.0)));
  };
  // The share of the tail's energy within 10 Hz of the tone after the release, by a Hann-windowed scan
  // (the new lines' own resonances lie within a few tens of Hz of it).
  const auto share_near_the_tone = [&](const Stereo& s) {
    double near = 0.0, all = 0.0;
    const size_t from = at(2.1), len = at(0.4);
    for (double hz = 300.0; hz <= 600.0; hz += 2.5) {
      double re = 0.0, im = 0.0;
      for (size_t i = 0; i < len; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / len);
        const double ph = 2.0 * M_PI * hz * i / rate;
        re += w * s.l[from + i] * std::cos(ph);
        im += w * s.l[from + i] * std::sin(ph);
      }
      const double e = re * re + im * im;
      all += e;
      if (std::fabs(hz - 440.0) <= 10.0) near += e;
    }
    return near / all;
  };
  EXPECT_GT(share_near_the_tone(tail(0.8f, 0.8f)), 0.3);
  struct Move {
    float from, to;
  };
  for (const Move m : {Move{0.8f, 0.7f}, Move{0.5f, 0.45f}, Move{0.3f, 1.0f}, Move{0.8f, 0.5f},
                       Move{0.8f, 0.2f}, Move{0.8f, 0.8001f}, Move{0.0f, 0.0005f}, Move{0.2f, 0.8f}}) {
    const Stereo s = tail(m.from, m.to);
    EXPECT_GT(share_near_the_tone(s), 0.2) << m.from << " -> " << m.to;
    // Against a tail frozen and released at either size.
    const double moved = released_db(s), at_from = released_db(tail(m.from, m.from)),
                 at_to = released_db(tail(m.to, m.to));
    EXPECT_GT(moved, std::min(at_from, at_to) - 3.0) << m.from << " -> " << m.to;
    EXPECT_LT(moved, std::max(at_from, at_to) + 1.0) << m.from << " -> " << m.to;
  }
}

// Freeze let go and caught again within its 50 ms ramp, after a size move while frozen: the release's
// blend of the held and the new reads weighed more than one in all, and the loop grew without end
// (+440 dBFS after a hundred toggles; +2 dB a toggle for a hair's move).
TEST(ShimmerUnit, AFreezeToggledWithinItsRampAfterASizeMoveNeverGrows) {
  const float rate = 48000.0f;
  const auto at = [&](double seconds) { return static_cast<size_t>(seconds * rate); };
  for (const float to : {0.5f, 0.8001f}) {
    const Stereo s = shimmer_tone(rate, 440.0, 7.0, 0.5, {6, 0.8f, 0, 0, 0, 0, 0, 0, 20, 1},
                                  [&](double t, std::vector<float>& v) {
                                    // Off for 30 ms of every 100 from 2 s on.
                                    const bool off = t >= 2.0 && std::fmod(t - 2.0, 0.1) < 0.03;
                                    v[6] = t >= 0.6 && !off ? 1.0f : 0.0f;
                                    v[1] = t < 1.0 ? 0.8f : to;
                                  });
    const double frozen = test::rms(s.l, at(1.8), at(2.0));
    EXPECT_LT(test::db(test::rms(s.l, at(6.0), at(7.0)) / frozen), 1.0) << "0.8 -> " << to;
    EXPECT_LT(test::peak(std::span<const float>(s.l).subspan(at(2.0), at(5.0))), 4.0 * frozen)
        << "0.8 -> " << to;
  }
}

// The halo passes DC unshifted and loops it back above unity at high amounts: a tail built DC up to the
// feed's clamp and never died away (-72 dBFS for good), and a knob moved later let it out at +15 dBFS.
TEST(ShimmerUnit, AHighAmountsTailDiesAwayAndStaysQuietWhenAKnobMoves) {
  struct Case {
    float amount, decay_s, ratio;
  } cases[] = {{1.0f, 6.0f, 0.0f}, {0.7f, 10.0f, 0.0f}, {1.0f, 6.0f, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "amount " << c.amount << ", decay " << c.decay_s << ", ratio "
                                    << c.ratio);
    ShimmerUnit sh;
    prepared(sh);
    std::vector<float> v = {c.decay_s, 0.5f, 0.3f, c.amount, c.ratio, 0.3f, 0, 20, 180, 1};
    Stereo s = test::stereo_noise({.frames = 48000 * 30, .amp = 0.5, .seed = 3});
    std::fill(s.l.begin() + 24000, s.l.end(), 0.0f);
    std::fill(s.r.begin() + 24000, s.r.end(), 0.0f);
    run_unit(sh, v, s);
    EXPECT_LT(test::rms(s.l, s.size() - 48000, s.size()), 1e-6) << "the tail's last second";
    v[0] = 0.3f;
    Stereo after = test::stereo_noise({.frames = 48000, .amp = 0.0, .seed = 1});
    run_unit(sh, v, after);
    float peak = 0.0f;
    for (size_t i = 0; i < after.size(); ++i)
      peak = std::max({peak, std::fabs(after.l[i]), std::fabs(after.r[i])});
    EXPECT_LT(peak, 1e-4f) << "after the decay moved";
  }
}

TEST(ShifterUnit, RingModeMakesSumAndDifference) {
  ShifterUnit u;
  prepared(u);
  const float v[] = {100, 1, 0, 0, 1};
  Stereo s = test::stereo_sine({.rate = kRate, .hz = 1000, .amp = 0.5, .frames = 9600});
  run_unit(u, v, s);
  EXPECT_NEAR(amp_at(s.l, 900, 0, 9600), 0.25, 0.01);
  EXPECT_NEAR(amp_at(s.l, 1100, 0, 9600), 0.25, 0.01);
  EXPECT_LT(amp_at(s.l, 1000, 0, 9600), 1e-3);
}

TEST(ShifterUnit, SpreadTurnsTheRightChannelTheOtherWay) {
  ShifterUnit u;
  prepared(u);
  const float v[] = {150, 0, 0, 1, 1};
  Stereo s = test::stereo_sine({.rate = kRate, .hz = 1000, .amp = 0.5, .frames = 9600});
  run_unit(u, v, s);
  EXPECT_GT(amp_at(s.l, 1150, 2400, 9600), 0.45);
  EXPECT_GT(amp_at(s.r, 850, 2400, 9600), 0.45);
  EXPECT_LT(amp_at(s.r, 1150, 2400, 9600), 0.02);
}

// The two chains are in quadrature from about 10 Hz to about 10 Hz short of the top of the band (at
// 48 kHz); outside it their sum reaches 1.41 of the input, and a high feedback swelled what lay there: DC
// or rumble (an offset of 0.05 came out at 12 with a 0.5 Hz shift), or a tone spiralled up by the shift to
// just under half the rate (440 Hz shifted by 250 Hz: +59 dBFS after 10 s). A loop of gain 0.9 holds at
// most ten times its input.
TEST(ShifterUnit, HighFeedbackStaysBoundedAtBothEdgesOfTheBand) {
  struct Case {
    float rate, shift, hz, amp;
  } cases[] = {{48000, 0.5f, 0, 0.05f}, {48000, 0.5f, 2, 0.1f},  {48000, 0.5f, 5, 0.1f},
               {96000, 0.5f, 0, 0.05f}, {96000, 0.5f, 8, 0.1f},  {44100, 0.5f, 0, 0.05f},
               {48000, 250, 440, 0.3f}, {48000, 300, 440, 0.3f}, {44100, 300, 440, 0.3f},
               {96000, 550, 440, 0.3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, shift " << c.shift << ", input at " << c.hz << " Hz");
    ShifterUnit u;
    u.prepare(c.rate);
    u.reset();
    const float v[] = {c.shift, 0, 0.9f, 0, c.shift < 1 ? 1.0f : 0.5f};
    const auto frames = static_cast<size_t>(c.rate) * 10;
    Stereo s = c.hz == 0 ? Stereo(frames, c.amp)
                         : test::stereo_sine({.rate = c.rate, .hz = c.hz, .amp = c.amp, .frames = frames});
    run_unit(u, v, s);
    float peak = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) peak = std::max({peak, std::fabs(s.l[i]), std::fabs(s.r[i])});
    EXPECT_LT(peak, 10.0f * c.amp);
  }
}

// [SECTION] Pump, tempo units and wah

TEST(PumpUnit, TriggerReadsTheSidechainOnlyWhenOneCoversTheChunk) {
  PumpUnit p;
  prepared(p);
  const float v[] = {7, 0, 0.8f, 0.2f, 1, 1};
  Stereo s(64);
  const Stereo key(64, 0.5f);
  UnitContext ctx;
  p.process(v, s.l, s.r, ctx);
  std::array<float, 8> out{};
  p.readout(out);
  EXPECT_EQ(out[1], 0.0f) << "no sidechain: tempo mode";
  // A three-frame chunk with its key: sidechain mode all the same.
  ctx.transport.sidechain_left = std::span<const float>(key.l.data(), 3);
  ctx.transport.sidechain_right = std::span<const float>(key.r.data(), 3);
  p.process(v, std::span<float>(s.l.data(), 3), std::span<float>(s.r.data(), 3), ctx);
  out = {};
  p.readout(out);
  EXPECT_EQ(out[1], 1.0f);
  // A key shorter than the chunk does not cover it.
  p.process(v, std::span<float>(s.l.data(), 10), std::span<float>(s.r.data(), 10), ctx);
  out = {};
  p.readout(out);
  EXPECT_EQ(out[1], 0.0f);
}

// Trigger switched to tempo while the key plays and back to sidechain in a break of the key: the pump
// starts listening from rest, as one that was on tempo all along. Its follower, left standing on the
// loud key, ducked the track with nothing on the key for a third of a second.
TEST(PumpUnit, SidechainModeComingBackStartsFromRest) {
  const auto render = [](bool keyed_first) {
    PumpUnit p;
    prepared(p);
    std::vector<float> v = {7, 0, 0.8f, 0.2f, 1, keyed_first ? 1.0f : 0.0f};
    std::vector<float> out;
    const auto play = [&](float trigger, float key_amp, size_t frames) {
      v[5] = trigger;
      const Stereo key = test::stereo_sine({.rate = kRate, .hz = 60, .amp = key_amp, .frames = frames});
      Stereo s(frames, 0.5f);
      UnitContext ctx;
      ctx.sample_rate = kRate;
      for (size_t i = 0; i < frames; i += 64) {
        const size_t n = std::min<size_t>(64, frames - i);
        ctx.transport.sidechain_left = std::span<const float>(key.l.data() + i, n);
        ctx.transport.sidechain_right = std::span<const float>(key.r.data() + i, n);
        p.process(v, std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
      }
      out.insert(out.end(), s.l.begin(), s.l.end());
    };
    play(v[5], 0.9f, 48000);  // keyed or on tempo
    play(0, 0.9f, 48000);     // on tempo while the key plays on
    play(0, 0, 24000);        // the key stops
    play(1, 0, 24000);        // back to the key, still silent
    return out;
  };
  const auto keyed = render(true), tempo = render(false);
  const size_t back = 120000;
  float ducked = 0.0f, worst = 0.0f;
  for (size_t i = 4800; i < 48000; ++i) ducked = std::max(ducked, tempo[i] - keyed[i]);
  for (size_t i = back; i < keyed.size(); ++i) worst = std::max(worst, std::fabs(keyed[i] - tempo[i]));
  EXPECT_GT(ducked, 0.1f) << "the loud key ducks in sidechain mode";
  EXPECT_LT(worst, 1e-6f);
}

TEST(TempoUnits, DepthZeroLeavesTheLevelAndStoppedTransportRunsFree) {
  GateUnit g;
  PumpUnit p;
  prepared(g);
  prepared(p);
  const float gv[] = {13, 0, 0, 0.1f, 1};
  const float pv[] = {7, 5, 0, 0.2f, 1, 0};
  Stereo a = test::stereo_noise({.frames = 4800, .seed = 2}), b = a;
  const Stereo in = a;
  run_unit(g, gv, a);
  run_unit(p, pv, b);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(a.l[i], in.l[i]);
    ASSERT_EQ(b.l[i], in.l[i]);
  }
  // Stopped: a chop pump runs from its own phase, so two halves of a cycle give two different levels.
  PumpUnit chop;
  prepared(chop);
  const float cv[] = {7, 5, 1, 0, 1, 0};
  Stereo dc(48000, 1.0f);
  run_unit(chop, cv, dc);  // not playing
  EXPECT_NEAR(dc.l[6000], 1.0f, 1e-3f) << "first half of the 0.5 s cycle passes";
  EXPECT_NEAR(dc.l[18000], 0.0f, 1e-3f) << "second half is ducked";
  EXPECT_NEAR(dc.l[30000], 1.0f, 1e-3f) << "and the next cycle passes again";
}

TEST(WahUnit, SilenceFallsBackToTheBaseAndRangeZeroStaysThere) {
  const float loud[] = {350, 2.5f, 1, 0.55f, 0, 0, 20, 1};
  WahUnit w;
  prepared(w);
  Stereo burst = test::stereo_noise({.frames = 4800, .amp = 0.8, .seed = 4});
  run_unit(w, loud, burst);
  std::array<float, 8> out{};
  w.readout(out);
  EXPECT_NEAR(out[0], 350.0f * std::exp2(2.5f), 60.0f) << "full level opens it the whole range";
  Stereo quiet(48000);
  run_unit(w, loud, quiet);
  out = {};
  w.readout(out);
  EXPECT_NEAR(out[0], 350.0f, 0.5f);
  const float flat[] = {350, 0, 1, 0.55f, 0, 0, 20, 1};
  run_unit(w, flat, burst);
  out = {};
  w.readout(out);
  EXPECT_EQ(out[0], 350.0f);
}

// The wah sounds the same whatever the calls it is given: its follower stepped per call, so blocks of 32,
// 7 or 1 frame, or a block split at an event, moved the filter otherwise (differences up to 0.03 on bursts
// of noise at 0.3; at blocks of one frame another sound), and a step's glide in Hz bent otherwise in one
// call than in many (0.075 at 8 kHz).
TEST(WahUnit, TheCallsItIsGivenDoNotChangeTheSound) {
  const float v[] = {350, 2.5f, 0.5f, 0.55f, 0, 0, 120, 1};
  Stereo bursts = test::stereo_noise({.frames = 24000, .amp = 0.3, .seed = 5});
  for (size_t i = 0; i < bursts.size(); ++i) {
    if ((i / 3000) % 2 == 0) continue;
    bursts.l[i] *= 0.05f;
    bursts.r[i] *= 0.05f;
  }
  for (const float rate : {8000.0f, 48000.0f}) {
    const auto played = [&](size_t chunk) {
      WahUnit w;
      w.prepare(rate);
      w.reset();
      Stereo s = bursts;
      run_unit(w, v, s, {}, chunk);
      return s;
    };
    const Stereo whole = played(64);
    for (const size_t chunk : {1, 7, 32, 333}) {
      const Stereo got = played(chunk);
      float worst = 0.0f;
      for (size_t i = 0; i < whole.size(); ++i)
        worst = std::max({worst, std::fabs(got.l[i] - whole.l[i]), std::fabs(got.r[i] - whole.r[i])});
      EXPECT_LT(worst, 1e-5f) << rate << " Hz, calls of " << chunk;
    }
  }
}

// What a unit makes once and keeps (its coefficients) follows whatever moved since: a unit that ran with
// other values, another tempo, rate or chunk length and was then reset plays bit for bit what a fresh one
// plays.
struct Played {
  std::vector<float> values;
  float rate = kRate;
  double tempo = 120.0;
  size_t chunk = 64;
};

template <typename Unit>
Stereo play_after(const Played* before, const Played& now) {
  Unit u;
  if (before != nullptr) {
    u.prepare(before->rate);
    u.reset();
    // A loud chunk and then quiet ones, so that a follower both rises and falls.
    Stereo warm = test::stereo_noise({.frames = 4 * before->chunk, .amp = 0.5, .seed = 9});
    std::fill(warm.l.begin() + static_cast<std::ptrdiff_t>(before->chunk), warm.l.end(), 0.0f);
    std::fill(warm.r.begin() + static_cast<std::ptrdiff_t>(before->chunk), warm.r.end(), 0.0f);
    UnitContext ctx;
    ctx.sample_rate = before->rate;
    ctx.transport.tempo = before->tempo;
    for (size_t i = 0; i < warm.size(); i += before->chunk)
      u.process(before->values, std::span<float>(warm.l.data() + i, before->chunk),
                std::span<float>(warm.r.data() + i, before->chunk), ctx);
  }
  u.prepare(now.rate);
  u.reset();
  Stereo s = test::stereo_noise({.frames = 4800, .amp = 0.5, .seed = 10});
  for (size_t i = 0; i < s.size(); i += 400) {  // the level moves
    std::fill_n(s.l.data() + i, 100, 0.0f);
    std::fill_n(s.r.data() + i, 100, 0.0f);
  }
  UnitContext ctx;
  ctx.sample_rate = now.rate;
  ctx.transport.tempo = now.tempo;
  for (size_t i = 0; i < s.size(); i += now.chunk) {
    const size_t n = std::min(now.chunk, s.size() - i);
    u.process(now.values, std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
  }
  return s;
}

template <typename Unit>
void expect_kept_coefficients_follow(const Played& now, const std::vector<Played>& befores) {
  const Stereo fresh = play_after<Unit>(nullptr, now);
  for (size_t k = 0; k < befores.size(); ++k) {
    SCOPED_TRACE(k);
    const Stereo got = play_after<Unit>(&befores[k], now);
    EXPECT_EQ(got.l, fresh.l);
    EXPECT_EQ(got.r, fresh.r);
  }
}

TEST(TempoUnits, GateGlideFollowsItsSmoothingTheTempoAndTheRate) {
  // Eighth-beat steps, every other one closed: the gain glides within the run.
  const Played now{{15, 0, 0.9f, 0.5f, 1}, kRate, 128.0, 64};
  expect_kept_coefficients_follow<GateUnit>(now, {
                                                     {{15, 0, 0.9f, 0.2f, 1}, kRate, 128.0, 64},
                                                     {{13, 0, 0.9f, 0.5f, 1}, kRate, 128.0, 64},
                                                     {{15, 0, 0.9f, 0.5f, 1}, kRate, 90.0, 64},
                                                     {{15, 0, 0.9f, 0.5f, 1}, 44100.0f, 128.0, 64},
                                                 });
}

TEST(WahUnit, FollowerAndFilterFollowTheReleaseResonanceSweepChunkAndRate) {
  const Played now{{350, 2.5f, 0.1f, 0.55f, 0, 0, 40, 1}, kRate, 120.0, 32};
  expect_kept_coefficients_follow<WahUnit>(now,
                                           {
                                               {{350, 2.5f, 0.1f, 0.55f, 0, 0, 90, 1}, kRate, 120.0, 32},
                                               {{350, 2.5f, 0.1f, 0.2f, 0, 0, 40, 1}, kRate, 120.0, 32},
                                               {{350, 2.5f, 0.1f, 0.55f, 0, 0, 40, 1}, kRate, 120.0, 64},
                                               {{350, 2.5f, 0.1f, 0.55f, 0, 0, 40, 1}, 96000.0f, 120.0, 32},
                                               {{600, 1.5f, 0.1f, 0.55f, 0, 0, 40, 1}, kRate, 120.0, 32},
                                           });
}

// [SECTION] Delay, tape stop and reverb

TEST(DelayUnit, SyncedQuarterAt120BpmEchoesOnceAt24000Samples) {
  DelayUnit d;
  prepared(d);
  // Sync 7 (1/4), feedback 0, mix 1: one echo, unfiltered.
  const float v[] = {350, 7, 0, 0, 150, 7000, 1, 0, 0};
  Stereo s = test::impulse(60000, 100);
  UnitContext ctx;
  ctx.transport.tempo = 120.0;
  run_unit(d, v, s, ctx);
  EXPECT_EQ(test::argmax_abs(s.l), 24100u);
  EXPECT_NEAR(s.l[24100], 1.0f, 1e-4f);
  EXPECT_LT(test::peak(std::span<const float>(s.l).subspan(24200)), 1e-6f) << "no second echo";
}

TEST(DelayUnit, SwitchedOnAgainItHasNoOldEchoes) {
  DelayUnit d;
  prepared(d);
  const float v[] = {100, 0, 0.9f, 0, 20, 20000, 1, 0, 0};
  Stereo s = test::stereo_noise({.frames = 9600, .seed = 6});
  run_unit(d, v, s);
  d.reset();
  Stereo silence(48000);
  run_unit(d, v, silence);
  EXPECT_LT(test::peak(silence.l), 1e-15f);  // only the denormal guard circulates
}

TEST(TapeStopUnit, RunningItPassesTheInputExactlyAndStoppedItFallsSilent) {
  TapeStopUnit t;
  prepared(t);
  Stereo s = test::stereo_noise({.frames = 4800, .seed = 8});
  const Stereo in = s;
  const float running[] = {0};
  run_unit(t, running, s);
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s.l[i], in.l[i]);
  const float stopped[] = {1};
  Stereo more = test::stereo_noise({.frames = 4800, .seed = 9});
  run_unit(t, stopped, more);
  EXPECT_EQ(test::peak(std::span<const float>(more.l).subspan(960)), 0.0f) << "silent after the 20 ms fade";
}

TEST(ReverbUnit, LinesKeepTheir48kHzDelaysInSecondsAndPreDelayZeroIsOneSample) {
  const float v[] = {0.6f, 0.4f, 0, 200, 1, 0.2f};
  ReverbUnit at48;
  prepared(at48);
  at48.set_params(v);
  const double damping = 0.16 / 0.84;  // the damping one-pole's delay at low frequencies
  EXPECT_NEAR(at48.comb_delay(0, 0), 1214.0 + damping, 1e-5);
  EXPECT_NEAR(at48.comb_delay(0, 7), 1760.0 + damping, 1e-5);
  EXPECT_NEAR(at48.comb_delay(1, 0), 1239.0 + damping, 1e-5) << "the right channel's 23 samples at 44.1 kHz";
  EXPECT_EQ(at48.allpass_delay(0, 0), 605.0);
  EXPECT_EQ(at48.allpass_delay(0, 3), 244.0);
  for (float rate : {44100.0f, 88200.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    ReverbUnit r;
    r.prepare(rate);
    r.reset();
    r.set_params(v);
    EXPECT_EQ(r.predelay_samples(), 1u);
    const double rho = rate / 48000.0;
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(r.comb_delay(c, k), at48.comb_delay(c, k) * rho, 1e-4) << c << k;
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(r.allpass_delay(c, k), at48.allpass_delay(c, k) * rho, 1e-4) << c << k;
    }
  }
}

// A long hall's combs ring in peaks narrower than a hertz, so held tones show what plain sample
// counts would get wrong: the tail as loud at 44.1 and 96 kHz as at 48 kHz.
TEST(ReverbUnit, HeldTonesRingAsLoudAtEveryRate) {
  const float v[] = {0.9f, 0.4f, 20, 200, 1, 1};
  const auto tail_db = [&](float rate, double hz) {
    ReverbUnit r;
    r.prepare(rate);
    r.reset();
    r.set_params(v);
    const auto frames = static_cast<size_t>(3 * rate);
    Stereo s = test::stereo_sine({.rate = rate, .hz = hz, .amp = 0.25, .frames = frames});
    run_unit(r, v, s);
    const auto last = static_cast<size_t>(rate);
    return test::db(std::hypot(test::rms(std::span<const float>(s.l).subspan(frames - last)),
                               test::rms(std::span<const float>(s.r).subspan(frames - last))));
  };
  for (double hz : {196.0, 523.25, 1318.5, 2093.0, 5000.0}) {
    SCOPED_TRACE(hz);
    const double at48 = tail_db(48000.0f, hz);
    EXPECT_NEAR(tail_db(44100.0f, hz), at48, 0.5);
    EXPECT_NEAR(tail_db(96000.0f, hz), at48, 0.5);
  }
}

// [SECTION] Compressor, EQ and neutral settings

TEST(CompUnit, OnlyItsFiveSettingsReconfigureTheCompressor) {
  CompUnit c;
  prepared(c);
  std::vector<float> v = {0, 0.5f, -18, 3, 10, 120, 0, 1};
  c.set_params(v);
  const uint64_t first = c.reconfigurations();
  EXPECT_EQ(first, 1u);
  c.set_params(v);
  v[7] = 0.3f;  // mix
  v[1] = 0.9f;  // amount
  c.set_params(v);
  EXPECT_EQ(c.reconfigurations(), first);
  v[2] = -30;
  c.set_params(v);
  EXPECT_EQ(c.reconfigurations(), first + 1);
}

// Units whose output equals the input exactly at their neutral setting.
TEST(Units, NeutralSettingsPassTheInputExactly) {
  struct Case {
    const char* name;
    std::unique_ptr<FxUnit> unit;
    std::vector<float> values;
  };
  std::vector<Case> cases;
  cases.push_back({"comp mix 0", std::make_unique<CompUnit>(), {0, 0.5f, -40, 20, 1, 50, 12, 0}});
  cases.push_back({"chorus mix 0", std::make_unique<ChorusUnit>(2), {0.6f, 3, 12, 0.5f, 0}});
  cases.push_back({"phaser mix 0", std::make_unique<PhaserUnit>(), {0.4f, 0.7f, 900, 0.9f, 0, 6}});
  cases.push_back({"dimension mix 0", std::make_unique<DimensionUnit>(), {0.6f, 0.35f, 0}});
  cases.push_back({"reverb mix 0", std::make_unique<ReverbUnit>(), {0.9f, 0.4f, 20, 200, 1, 0}});
  cases.push_back({"resonator mix 0", std::make_unique<ResonatorUnit>(), {0, 2, 1, 0.3f, 0}});
  cases.push_back(
      {"shimmer mix 0", std::make_unique<ShimmerUnit>(), {6, 0.8f, 0.3f, 1, 0, 0.3f, 0, 20, 180, 0}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.unit->prepare(kRate);
    c.unit->reset();
    c.unit->set_params(c.values);
    Stereo s = test::stereo_noise({.frames = 9600, .amp = 0.8, .seed = 3});
    const Stereo in = s;
    run_unit(*c.unit, c.values, s);
    for (size_t i = 0; i < s.size(); ++i) {
      ASSERT_EQ(s.l[i], in.l[i]) << i;
      ASSERT_EQ(s.r[i], in.r[i]) << i;
    }
  }
}

TEST(EqUnit, ZeroGainIsAnIdentityAndAGainActsOnBothChannels) {
  EqUnit e;
  prepared(e);
  std::vector<float> v = {120, 0, 1000, 0, 0.8f, 7000, 0};
  Stereo s = test::stereo_noise({.frames = 4800, .amp = 0.5, .seed = 1});
  const Stereo in = s;
  run_unit(e, v, s);
  for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s.l[i], in.l[i], 1e-5f) << i;
  v[3] = 12;  // +12 dB bell at 1 kHz
  Stereo tone = test::stereo_sine({.rate = kRate, .hz = 1000, .amp = 0.1, .frames = 9600});
  run_unit(e, v, tone);
  EXPECT_NEAR(test::db(amp_at(tone.l, 1000, 4800, 9600) / 0.1), 12.0, 0.1);
  EXPECT_NEAR(test::db(amp_at(tone.r, 1000, 4800, 9600) / 0.1), 12.0, 0.1);
}

// [SECTION] Chorus, dimension, filter and resonator

TEST(ChorusUnit, DepthZeroDelaysByTheBaseDelay) {
  ChorusUnit c(2);
  prepared(c);
  const float v[] = {0.6f, 0, 12, 0, 1};  // 12 ms = 576 samples
  Stereo s = test::impulse(2000, 100);
  run_unit(c, v, s);
  EXPECT_EQ(test::argmax_abs(s.l), 676u);
  EXPECT_EQ(test::argmax_abs(s.r), 676u);
  EXPECT_NEAR(s.l[676], 1.0f, 1e-5f);
}

// Over ten seconds at the defaults the main phase wraps three times. The taps' delays move smoothly across
// the wraps, so the output's largest one-sample step stays near that of the sum of delayed copies of the
// tone: 1 + 0.3 x 3.2 times its own, a little more while the delays move.
TEST(DimensionUnit, TapsMoveSmoothlyAcrossTheMainPhasesWrap) {
  const float v[] = {0.6f, 0.35f, 0.6f};
  for (float rate : {48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    DimensionUnit d;
    d.prepare(rate);
    d.reset();
    Stereo s =
        test::stereo_sine({.rate = rate, .hz = 130.8, .amp = 0.11, .frames = static_cast<size_t>(10 * rate)});
    const Stereo in = s;
    run_unit(d, v, s);
    const auto largest_step = [](const std::vector<float>& x) {
      double m = 0.0;
      for (size_t i = 1; i < x.size(); ++i) m = std::max(m, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
      return m;
    };
    const double own = largest_step(in.l);
    EXPECT_LT(largest_step(s.l), 2.5 * own);
    EXPECT_LT(largest_step(s.r), 2.5 * own);
  }
}

TEST(FilterUnit, TypeValuesMapToModesWithFractionsCut) {
  const struct {
    float type;
    bool low_passes;
  } cases[] = {{0, true}, {1.9f, false}, {-3, true}, {7, true}};  // 7 counts as notch
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    FilterUnit f;
    prepared(f);
    const float v[] = {c.type, 2000, 0, 1};
    Stereo s = test::stereo_sine({.rate = kRate, .hz = 100, .amp = 0.5, .frames = 9600});
    run_unit(f, v, s);
    const double g = test::db(amp_at(s.l, 100, 4800, 9600) / 0.5);
    if (c.low_passes) {
      EXPECT_GT(g, -1.0);
    } else {
      EXPECT_LT(g, -30.0);
    }
  }
}

TEST(ResonatorUnit, StringsAreTunedToTheNoteInTheirChord) {
  ResonatorUnit r;
  prepared(r);
  const float v[] = {0, 2, 0.5f, 0.3f, 0.4f};  // fifths
  UnitContext ctx;
  ctx.note_hz = 440.0f;
  Stereo s(64);
  run_unit(r, v, s, ctx);
  const float expect[] = {109.09f, 72.81f, 54.55f, 36.40f, 27.27f};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(r.string_delay(k), expect[k], 0.01f) << k;
}

// The same plucked burst at 44.1, 48 and 96 kHz rings as loud at each rate: the strings' damping and the
// input follower keep their time constants whatever the rate.
TEST(ResonatorUnit, RingsAsLoudAtEveryRate) {
  struct Setting {
    float decay, damping, note_hz, chord;
  };
  const Setting settings[] = {
      {0.5f, 0.3f, 220.0f, 2}, {1.0f, 0.0f, 110.0f, 0}, {0.8f, 1.0f, 440.0f, 3},
      {0.3f, 0.6f, 880.0f, 5}, {1.0f, 0.9f, 55.0f, 1},
  };
  const auto ring_db = [](const Setting& s, float rate) {
    ResonatorUnit r;
    r.prepare(rate);
    r.reset();
    const float v[] = {0, s.chord, s.decay, s.damping, 1};
    const auto frames = static_cast<size_t>(1.5 * rate);
    const auto burst = static_cast<size_t>(0.03 * rate);
    Stereo x(frames);
    for (size_t i = 0; i < burst; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double env =
          0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(burst));
      double sum = 0.0;
      for (double hz : {97.0, 331.0, 743.0, 1609.0, 3217.0}) sum += std::sin(2.0 * M_PI * hz * t);
      x.l[i] = x.r[i] = static_cast<float>(0.2 * env * sum);
    }
    UnitContext ctx;
    ctx.sample_rate = rate;
    ctx.note_hz = s.note_hz;
    for (size_t i = 0; i < frames; i += 64) {
      const size_t n = std::min<size_t>(64, frames - i);
      r.process(v, std::span<float>(x.l.data() + i, n), std::span<float>(x.r.data() + i, n), ctx);
    }
    return test::db(std::hypot(test::rms(x.l), test::rms(x.r)));
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "decay " << s.decay << " damping " << s.damping << " note "
                                    << s.note_hz);
    const double at48 = ring_db(s, 48000.0f);
    EXPECT_NEAR(ring_db(s, 44100.0f), at48, 0.5);
    EXPECT_NEAR(ring_db(s, 96000.0f), at48, 0.5);
  }
}

// [SECTION] Paths switched back

// A setting that takes a unit off one of its paths and back must not bring back what that path's states
// held when it left: played loud, switched away for a second of silence and back, the unit sounds as the
// same run with a reset before the switch back does.
TEST(Units, APathSwitchedBackToReplaysNoOldAudio) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FxUnit>()> make;
    std::vector<float> values;
    size_t index;
    float played, between;
    float after_amp = 0.0f;  // the input after the switch back: silence, or a quiet tone
  };
  const auto dist = [] { return std::make_unique<DistortionUnit>(); };
  const auto shifter = [] { return std::make_unique<ShifterUnit>(); };
  const auto comp = [] { return std::make_unique<CompUnit>(); };
  const std::vector<float> comp_values = {0, 1, -18, 3, 10, 120, 0, 1};
  const auto phaser = [] { return std::make_unique<PhaserUnit>(); };
  const auto delay = [] { return std::make_unique<DelayUnit>(); };
  // No sweep (depth 0), so the phase a reset puts back plays no part; stages last.
  const std::vector<float> phaser_values = {0.4f, 0, 900, 0.9f, 1, 8};
  // 40 ms, feedback 0.5, all wet; diffusion at index 7.
  const std::vector<float> delay_values = {40, 0, 0.5f, 0, 20, 20000, 1, 1, 0};
  const Case cases[] = {
      {"dist 2x -> 1x -> 2x, pre 500", dist, dist_values({{6, 1}, {4, 500}}), 6, 1, 0},
      {"dist 2x -> 1x -> 2x, mix 0.5", dist, dist_values({{6, 1}, {3, 0.5f}}), 6, 1, 0},
      {"dist 4x -> 1x -> 4x", dist, dist_values({{6, 2}}), 6, 2, 0},
      {"dist type 5 -> 0 -> 5 at 2x", dist, dist_values({{6, 1}}), 0, 5, 0},
      {"dist type 8 -> 0 -> 8 at 2x", dist, dist_values({{6, 1}}), 0, 8, 0},
      {"dist type 5 -> 0 -> 5 at 1x", dist, dist_values({}), 0, 5, 0},
      {"dist type 0 -> 5 -> 0 at 2x", dist, dist_values({{6, 1}}), 0, 0, 5},
      {"dist type 2 -> 8 -> 2 at 4x", dist, dist_values({{6, 2}}), 0, 2, 8},
      {"dist bands on -> off -> on at 2x", dist, dist_values({{6, 1}}), 7, 1, 0},
      {"dist bands on -> off -> on at 1x", dist, dist_values({}), 7, 1, 0},
      {"dist type 5 bands on -> off -> on at 2x", dist, dist_values({{6, 1}, {0, 5}}), 7, 1, 0},
      {"dist pre 500 -> 20 -> 500", dist, dist_values({{0, 2}, {1, 0}}), 4, 500, 20},
      {"shifter shift -> ring -> shift", shifter, {20, 0, 0, 0, 1}, 1, 0, 1},
      {"comp multiband -> compressor -> multiband", comp, comp_values, 0, 1, 0},
      {"comp compressor -> multiband -> compressor", comp, comp_values, 0, 0, 1, 0.05f},
      {"phaser 8 -> 2 -> 8 stages", phaser, phaser_values, 5, 8, 2},
      {"phaser 6 -> 2 -> 6 stages", phaser, phaser_values, 5, 6, 2},
      {"phaser 8 -> 4 -> 8 stages, quiet tone after", phaser, phaser_values, 5, 8, 4, 0.05f},
      {"delay diffusion 1 -> 0 -> 1", delay, delay_values, 7, 1, 0},
      {"delay diffusion 0.5 -> 0 -> 0.5", delay, delay_values, 7, 0.5f, 0},
  };
  // The frames after the switch back, both channels one after the other.
  const auto switched_back = [](const Case& c, bool reset) {
    std::unique_ptr<FxUnit> u = c.make();
    prepared(*u);
    std::vector<float> v = c.values;
    const auto play = [&](float setting, Stereo s) {
      v[c.index] = setting;
      u->set_params(v);
      run_unit(*u, v, s);
      s.l.insert(s.l.end(), s.r.begin(), s.r.end());
      return s.l;
    };
    play(c.played, test::stereo_sine({.rate = kRate, .hz = 220, .amp = 0.8, .frames = 24000}));
    play(c.between, Stereo(48000));
    if (reset) u->reset();
    return play(c.played, test::stereo_sine({.rate = kRate, .hz = 220, .amp = c.after_amp, .frames = 4800}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = switched_back(c, false), fresh = switched_back(c, true);
    float worst = 0.0f;
    for (size_t i = 0; i < kept.size(); ++i) worst = std::max(worst, std::fabs(kept[i] - fresh[i]));
    EXPECT_LT(worst, 1e-6f);
  }
}

// [SECTION] Value slices

TEST(Units, ShortValueSlicesLeaveTheAudioAlone) {
  DistortionUnit d;
  ShimmerUnit sh;
  PumpUnit p;
  FxUnit* units[] = {&d, &sh, &p};
  for (FxUnit* u : units) {
    u->prepare(kRate);
    u->reset();
    const std::vector<float> few(u->value_count() - 2, 1.0f);
    Stereo s = test::stereo_noise({.frames = 256, .seed = 4});
    const Stereo in = s;
    run_unit(*u, few, s);
    EXPECT_EQ(s.l, in.l);
  }
}

}  // namespace
}  // namespace vq::yfx
