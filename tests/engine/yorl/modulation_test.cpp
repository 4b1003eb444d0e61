// Route sums and the modulated-value rule, the parameter and controller glides, chaos and follower.
#include "engine/yorl/modulation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// value() throws on an unknown name, so a mistyped row fails the test at once.
size_t row(std::string_view name) { return yorl_param_index(name).value(); }

// Sources that are not listed stay 0. The index is not checked, so it must be below
// kModSourceCount.
std::array<float, kModSourceCount> sources_with(std::initializer_list<std::pair<uint8_t, float>> v) {
  std::array<float, kModSourceCount> s{};
  for (auto [i, x] : v) s[i] = x;
  return s;
}

TEST(ModSums, DepthOnAFrequencyRowIsARatio) {
  const auto cutoff = static_cast<uint16_t>(row("filter1_cutoff"));
  ModSums m;
  const ModRoute routes[] = {{0.1f, cutoff, kSrcModwheel, 0}};
  mod_sums_build(m, routes, sources_with({{kSrcModwheel, 1.0f}}));
  const float pos = yorl_value_to_norm(cutoff, 1000.0f);
  // The depth is added to the normalised position, not to the hertz value. On a range of 20 Hz to
  // 20 kHz, 0.1 multiplies the frequency by 1000^0.1, about 1.995, so 1000 Hz becomes about 1995
  // Hz.
  EXPECT_NEAR(mod_value(range_table()[cutoff], pos, 1000.0f, m.sum[cutoff]),
              20.0 * std::pow(1000.0, pos + 0.1), 0.01);
  EXPECT_NEAR(mod_value(range_table()[cutoff], pos, 1000.0f, m.sum[cutoff]), 1995.0, 2.0);
}

TEST(ModSums, CancellingRoutesReadTheLiveValueAndViaScales) {
  const auto res = static_cast<uint16_t>(row("filter1_res"));
  const auto pan = static_cast<uint16_t>(row("sub_pan"));
  ModSums m;
  // The fields are depth, destination row, source and via. A via of 0 means the route is not
  // scaled; any other via multiplies it by that source's value.
  const ModRoute routes[] = {
      {0.25f, res, kSrcEnv1, 0}, {-0.25f, res, kSrcEnv1, 0}, {0.5f, pan, kSrcRandom, kSrcVelocity}};
  mod_sums_build(m, routes, sources_with({{kSrcEnv1, 1.0f}, {kSrcRandom, 0.8f}, {kSrcVelocity, 0.5f}}));
  EXPECT_EQ(m.sum[res], 0.0f);
  // With a sum of exactly 0 the live value comes back bit for bit. Going through the position and
  // back could change its last digits.
  EXPECT_EQ(mod_value(range_table()[res], 0.3f, 0.3f, m.sum[res]), 0.3f);
  EXPECT_NEAR(m.sum[pan], 0.5 * 0.8 * 0.5, 1e-7);
  // The next chunk's routes leave nothing behind of these.
  const ModRoute later[] = {{0.1f, res, kSrcEnv1, 0}};
  // The sums are rebuilt in the same object, so the pan row from the previous call has to be
  // zeroed although no new route names it.
  mod_sums_build(m, later, sources_with({{kSrcEnv1, 1.0f}}));
  EXPECT_EQ(m.sum[pan], 0.0f);
  EXPECT_NEAR(m.sum[res], 0.1, 1e-7);
  mod_sums_clear(m);
  EXPECT_EQ(m.sum[res], 0.0f);
  EXPECT_EQ(m.touched_count, 0u);
}

#ifdef NDEBUG
TEST(ModSums, OutOfRangeRoutesAreLimitedNotFollowed) {
  std::vector<ModRoute> routes(40, ModRoute{0.01f, 7, 40, 0});
  routes[0].dst = 900;
  ModSums m;
  mod_sums_build(m, routes, sources_with({{22, 1.0f}}));
  // Source 40 is limited to 22, the last one, which is set to 1 here. Had those routes been
  // dropped instead, the sum would be 0 and not 0.31.
  EXPECT_NEAR(m.sum[7], 31 * 0.01, 1e-6);  // 32 routes at most, the first one pointing nowhere
  EXPECT_LE(m.touched_count, kModMaxRoutes);
}
#endif

TEST(ModSmoothing, RowsGlideOnTheirPositionsAndLandOnTheValueAsSet) {
  const auto cutoff = static_cast<uint16_t>(row("filter1_cutoff"));
  const auto ranges = range_table();
  // These arrays are indexed by parameter row, not by place in the list of gliding rows, and just
  // the cutoff's entries are filled in.
  std::vector<float> pos(501, 0.0f), target(501, 0.0f), live(501, 0.0f), set(501, 0.0f);
  set[cutoff] = 4000.0f;
  target[cutoff] = yorl_value_to_norm(cutoff, 4000.0f);
  pos[cutoff] = yorl_value_to_norm(cutoff, 1000.0f);
  const uint16_t rows[] = {cutoff};
  const float p0 = pos[cutoff];
  // Positions glide and the live value is derived from them, so a frequency moves evenly in pitch.
  // The call returns true while a row is still moving.
  ASSERT_TRUE(mod_smooth_params(rows, pos, target, live, set, ranges, 12.0f));
  EXPECT_NEAR(pos[cutoff], p0 + (target[cutoff] - p0) * (1.0 - std::exp(-1.0)), 1e-6);  // one time constant
  EXPECT_NEAR(live[cutoff], range_value(ranges[cutoff], pos[cutoff]), 1e-3);
  // Each 1.333 ms step covers about 10.5% of the remaining distance, so roughly 80 steps are
  // enough. The limit of 2000 ends the loop if the glide never lands.
  int steps = 0;
  while (mod_smooth_params(rows, pos, target, live, set, ranges, 1.333f)) ASSERT_LT(++steps, 2000);
  EXPECT_EQ(pos[cutoff], target[cutoff]);
  // On landing, the live value is copied from the value as set, so the conversion from the
  // position leaves no rounding error in it.
  EXPECT_EQ(live[cutoff], 4000.0f);
  // A change below 1e-5 lands at once and counts as no movement.
  target[cutoff] += 5e-6f;
  // The nudged position alone would give about 4000.14 Hz. Reading exactly 4000.1 shows that the
  // set value is copied and not computed.
  set[cutoff] = 4000.1f;
  EXPECT_FALSE(mod_smooth_params(rows, pos, target, live, set, ranges, 1.333f));
  EXPECT_EQ(live[cutoff], 4000.1f);
}

TEST(ControllerGlide, EightMillisecondTimeConstant) {
  ControllerGlide c;
  const std::array<float, 4> macros = {1, 0.5f, 0, 0};
  // Six steps of 8/6 ms add up to one 8 ms time constant, so each controller covers 63.2% of its
  // way. Exponential steps multiply, so the split into six does not change the result.
  for (int i = 0; i < 6; ++i) controller_glide_step(c, macros, -1.0f, 1.0f, 0.5f, 8.0f / 6.0f);
  const double k = 1.0 - std::exp(-1.0);
  EXPECT_NEAR(c.macro[0], k, 1e-5);
  EXPECT_NEAR(c.macro[1], 0.5 * k, 1e-5);
  EXPECT_NEAR(c.bend, -k, 1e-5);
  EXPECT_NEAR(c.wheel, k, 1e-5);
  EXPECT_NEAR(c.pressure, 0.5 * k, 1e-5);
}

TEST(Chaos, StaysInRangeAndDoesNotDependOnTheSubBlockSize) {
  ChaosState fine, coarse;
  float lo = 1, hi = -1;
  // At 1 ms a call this is 48 seconds of simulated time. lo and hi start at the opposite ends so
  // that the outputs replace them.
  for (int i = 0; i < 48000; ++i) {
    const float v = chaos_step(fine, 30.0f, 1.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, -1.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, -0.5f);  // it wanders across the range
  EXPECT_GT(hi, 0.5f);
  // 1 Hz is 0.9 time units a second: one call of 1000/0.9 ms equals ten of a tenth, step for step.
  ChaosState a, b;
  chaos_step(a, 1.0f, 1000.0f / 0.9f);
  for (int i = 0; i < 10; ++i) chaos_step(b, 1.0f, 100.0f / 0.9f);
  // Rounding differences grow in a chaotic system, so the two paths are compared loosely.
  EXPECT_NEAR(a.x, b.x, 1e-2);
  EXPECT_NEAR(a.z, b.z, 1e-2);
  // Two states that never moved would also agree, so x must have left 0.1.
  EXPECT_NE(a.x, 0.1f);
}

TEST(Follower, SettlesAtThreeTimesThePeakAndRisesFast) {
  // 0.2 times 3 is 0.6, while 0.5 times 3 would be 1.5 and is limited to 1.
  for (const auto& [peak, want] : {std::pair{0.2f, 0.6f}, {0.5f, 1.0f}}) {
    float f = 0.0f;
    for (int i = 0; i < 1000; ++i) follower_step(f, peak, 1.333f);
    EXPECT_NEAR(f, want, 1e-5) << peak;
  }
  float f = 0.0f;
  // The rise has a 4 ms time constant and the fall 160 ms, so each call spans exactly one: up to
  // about 0.379, then down to about 0.140.
  follower_step(f, 0.2f, 4.0f);
  EXPECT_NEAR(f, 0.6 * (1.0 - std::exp(-1.0)), 1e-5);
  follower_step(f, 0.0f, 160.0f);
  EXPECT_NEAR(f, 0.6 * (1.0 - std::exp(-1.0)) * std::exp(-1.0), 1e-5);
}

// The value is (note - 60) / 60 limited to -1..1. Note 90 gives 0.5, 127 would give 1.117 and -10
// would give -1.167.
TEST(Sources, KeytrackSpansTheKeyboard) {
  EXPECT_EQ(keytrack_source(60), 0.0f);
  EXPECT_EQ(keytrack_source(90), 0.5f);
  EXPECT_EQ(keytrack_source(127), 1.0f);
  EXPECT_EQ(keytrack_source(-10), -1.0f);
}

TEST(Sources, VoiceValuesAndTheIdleCopy) {
  ControllerGlide c;
  c.macro[0] = 0.1f;
  c.macro[3] = 0.4f;
  c.bend = -0.5f;
  c.wheel = 0.7f;
  c.pressure = 0.3f;
  VoiceSourceInputs in;
  in.env[0] = 0.9f;
  in.env[3] = 0.2f;
  in.lfo[1] = -0.6f;
  in.velocity = 0.8f;
  in.pitch = 72.0f;
  in.random = -0.25f;
  in.channel_pressure = 0.55f;
  in.channel_slide = 0.65f;
  std::array<float, kModSourceCount> v{};
  voice_sources(v, in, c, 0.33f, 0.44f);
  // The array is in source order, with index 0 for none. Pitch 72 gives a keytrack of 12 / 60 =
  // 0.2 at index 10. With the default channel, note pressure at index 21 is the glided 0.3, not
  // the channel's 0.55.
  const std::array<float, kModSourceCount> want = {0, 0.9f, 0,    0,     0.2f,  0,     -0.6f,  0,
                                                   0, 0.8f, 0.2f, 0.3f,  0.7f,  -0.5f, -0.25f, 0.1f,
                                                   0, 0,    0.4f, 0.33f, 0.44f, 0.3f,  0.65f};
  for (size_t i = 0; i < kModSourceCount; ++i) EXPECT_NEAR(v[i], want[i], 1e-6) << "source " << i;
  in.channel = 2;  // a per-note channel: its own pressure
  voice_sources(v, in, c, 0.33f, 0.44f);
  EXPECT_EQ(v[kSrcNotePressure], 0.55f);

  // No voice: envelopes drop to 0, controllers and global sources follow, the note's values stay.
  c.wheel = 0.1f;
  // The array still holds the last voice's values and is updated in place, so whatever
  // idle_sources does not write, such as velocity or an LFO, stays where the note left it.
  idle_sources(v, c, -0.2f, 0.05f);
  EXPECT_EQ(v[kSrcEnv1], 0.0f);
  EXPECT_EQ(v[kSrcEnv1 + 3], 0.0f);
  EXPECT_EQ(v[kSrcModwheel], 0.1f);
  EXPECT_EQ(v[kSrcChaos], -0.2f);
  EXPECT_EQ(v[kSrcFollower], 0.05f);
  EXPECT_EQ(v[kSrcVelocity], 0.8f);
  EXPECT_EQ(v[kSrcLfo1 + 1], -0.6f);
  EXPECT_EQ(v[kSrcNotePressure], 0.55f);
}

}  // namespace
}  // namespace vq
