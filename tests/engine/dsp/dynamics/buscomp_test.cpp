// Bus compressor: the switched static curve with its 3 dB knee, the automatic release and its hand-over,
// the detector high-pass, the sidechain key and the record API the kit bus drives directly.
#include "engine/dsp/dynamics/buscomp.h"

#include <gtest/gtest.h>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

Stereo steady(double seconds, float level, float hz = 50.0f) {
  const size_t n = static_cast<size_t>(kRate * seconds);
  return Stereo(square({.rate = kRate, .hz = hz, .amp = level, .frames = n}),
                square({.rate = kRate, .hz = hz, .amp = level, .frames = n}));
}

TEST(BusCompressor, StaticCurveHasAFixedThreeDecibelKnee) {
  struct Case {
    double ratio, threshold_db, level_db, auto_release, expect_db;
  };
  const Case cases[] = {
      {4, -10, -10, 0, 0.28125},  // at the threshold: 0.75 * 1.5^2 / 6
      {4, -10, -9, 0, 0.78125},   // inside the knee
      {4, -10, -12, 0, 0.0},      // below the knee
      {2, -20, -10, 0, 5.0},     {10, -20, -10, 0, 9.0}, {3, -20, -10, 0, 7.5},  // 3 acts as 4
      {6.4, -20, -10, 0, 9.0},                            // 6.4 acts as 10 (the geometric middle is 6.32)
      {6.3, -20, -10, 0, 7.5},   {4, -40, -20, 1, 15.0},  // automatic release: both states settle on the
                                                          // static value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " threshold " << c.threshold_db << " level "
                                    << c.level_db << " auto " << c.auto_release);
    auto d = prepared("buscomp", kRate,
                      {{"ratio", c.ratio},
                       {"threshold_db", c.threshold_db},
                       {"attack_ms", 0.1},
                       {"auto_release", c.auto_release}});
    Stereo s = steady(c.auto_release > 0.5 ? 4.0 : 0.3, from_db(c.level_db));
    run(*d, s, {.block = 512});
    EXPECT_NEAR(d->tap()->slot(0), c.expect_db, 0.01);
    if (c.auto_release > 0.5) {
      EXPECT_NEAR(d->tap()->slot(2), c.expect_db, 0.05);
    } else {
      EXPECT_EQ(d->tap()->slot(2), 0.0f);
    }
    // Output = input x make-up x gain at the settled reduction.
    EXPECT_NEAR(db(std::fabs(s.l.back())), c.level_db - d->tap()->slot(0), 0.01);
  }
}

TEST(BusCompressor, AutomaticReleaseIsFastAfterHitsAndSlowAfterSustainedWork) {
  auto release_after = [](double loud_seconds) {
    auto d = prepared("buscomp", kRate, {{"threshold_db", -30.0}, {"attack_ms", 0.1}});
    Stereo loud = steady(loud_seconds, 1.0f);
    run(*d, loud, {.block = 512});
    const float g = d->tap()->slot(0);
    Stereo quiet(static_cast<size_t>(kRate * 0.3));
    run(*d, quiet, {.block = 512});
    return d->tap()->slot(0) / g;
  };
  const float after_hit = release_after(0.02);
  const float after_sustain = release_after(3.0);
  EXPECT_LT(after_hit, 0.1f);      // 100 ms release over 300 ms, the slow state barely charged
  EXPECT_GT(after_sustain, 0.7f);  // the 1.2 s release holds the reduction
}

TEST(BusCompressor, SwitchingAutomaticReleaseOffKeepsTheLargerState) {
  auto d = prepared("buscomp", kRate, {{"threshold_db", -30.0}, {"attack_ms", 0.1}});
  Tap& tap = *d->tap();
  Stereo loud = steady(3.0, 1.0f);
  run(*d, loud, {.block = 512});
  Stereo quiet(static_cast<size_t>(kRate * 0.15));
  run(*d, quiet, {.block = 512});
  const float before = tap.slot(0);
  ASSERT_GT(before, 10.0f);
  d->set_params(params_with("buscomp", {{"threshold_db", -30.0}, {"attack_ms", 0.1}, {"auto_release", 0.0}}));
  Stereo one(1);
  run(*d, one, {.block = 1});
  EXPECT_NEAR(tap.slot(0), before, 0.01f * before);
  EXPECT_EQ(tap.slot(2), 0.0f);
}

TEST(BusCompressor, DetectorHighPassStopsLowEndPumping) {
  auto reduction = [](double hpf) {
    auto d =
        prepared("buscomp", kRate,
                 {{"threshold_db", -20.0}, {"attack_ms", 0.1}, {"auto_release", 0.0}, {"sc_hpf_hz", hpf}});
    // Ends on a peak of the 40 Hz wave, so the reading is the held peak reduction.
    const std::vector<float> x = sine({.rate = kRate, .hz = 40.0f, .amp = 1.0f, .frames = 24301});
    Stereo s(x, x);
    run(*d, s, {.block = 512});
    return d->tap()->slot(0);
  };
  const float off = reduction(20.0);
  EXPECT_NEAR(off, 15.0f, 0.05f);
  EXPECT_GT(off - reduction(20.6), 0.1f);  // just above 20 Hz switches the filter in
  EXPECT_LT(reduction(500.0), 0.5f);
}

TEST(BusCompressor, SidechainKeyDrivesTheReductionOnlyWhenItCoversTheBlock) {
  const size_t n = static_cast<size_t>(kRate * 0.3);
  const float quiet_level = from_db(-40.0);
  const Stereo key = steady(0.3, 1.0f);
  {
    auto d = prepared("buscomp", kRate, {{"threshold_db", -20.0}, {"attack_ms", 0.1}, {"auto_release", 0.0}});
    Stereo s(std::vector<float>(n, quiet_level), std::vector<float>(n, quiet_level));
    run(*d, s, {.block = 480, .context = {}, .sidechain = &key});
    EXPECT_NEAR(d->tap()->slot(0), 15.0f, 0.01f);
    EXPECT_EQ(d->tap()->slot(1), 1.0f);
    EXPECT_FLOAT_EQ(ring_newest(*d->tap(), 3, 1)[0], 1.0f);  // the key level
    EXPECT_NEAR(db(s.l.back()), -40.0 - 15.0, 0.01);
  }
  {
    // A key one frame short of the block is ignored: the detector hears the quiet input.
    auto d = prepared("buscomp", kRate, {{"threshold_db", -20.0}, {"attack_ms", 0.1}, {"auto_release", 0.0}});
    Stereo s(std::vector<float>(480, quiet_level), std::vector<float>(480, quiet_level));
    ProcessContext ctx;
    ctx.sidechain_left = std::span<const float>(key.l).first(479);
    ctx.sidechain_right = std::span<const float>(key.r).first(479);
    d->process(s.l, s.r, ctx);
    EXPECT_EQ(d->tap()->slot(0), 0.0f);
    EXPECT_EQ(d->tap()->slot(1), 0.0f);
    EXPECT_EQ(ring_newest(*d->tap(), 3, 1)[0], 0.0f);
  }
}

TEST(BusCompressor, RecordApiWithAPartialMapMatchesTheDeviceAtItsDefaults) {
  // The kit bus feeds seven names; release_s takes the catalog default.
  const ParamMap kit = {{"threshold_db", -24.0}, {"ratio", 4.0}, {"attack_ms", 3.0}, {"auto_release", 0.0},
                        {"makeup_db", 4.0},      {"mix", 0.7},   {"sc_hpf_hz", 90.0}};
  BusCompressor bus = buscomp_new();
  buscomp_prepare(bus, kRate);
  bus.set_params(kit);
  auto device = prepared("buscomp", kRate, kit);

  Stereo a(noise({.frames = 9000, .amp = 0.8f, .seed = 3}), noise({.frames = 9000, .amp = 0.8f, .seed = 4}));
  Stereo b = a;
  for (size_t start = 0; start < a.size(); start += 300) {
    buscomp_process(bus, std::span<float>(a.l).subspan(start, 300), std::span<float>(a.r).subspan(start, 300),
                    {});
  }
  run(*device, b, {.block = 300});
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);
  EXPECT_GT(bus.tap()->slot(0), 1.0f);

  // A different release switch changes the result, so the default really was read.
  BusCompressor other = buscomp_new();
  buscomp_prepare(other, kRate);
  ParamMap slow = kit;
  slow["release_s"] = 0.1;
  other.set_params(slow);
  Stereo c(noise({.frames = 9000, .amp = 0.8f, .seed = 3}), noise({.frames = 9000, .amp = 0.8f, .seed = 4}));
  buscomp_process(other, c.l, c.r, {});
  EXPECT_NE(c.l, a.l);
}

}  // namespace
}  // namespace vq::test
