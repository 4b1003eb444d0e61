// LFO shapes, steps, synced rates and their modulation, the song position, fades and random values.
#include "engine/yorl/lfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "engine/tempo.h"
#include "engine/yorl/yorl_params.h"
#include "engine/yorl/yorl_random.h"

namespace vq {
namespace {

using Steps = std::array<float, kLfoStepCount>;

ProcessContext context(double tempo, bool playing) {
  ProcessContext c;
  c.tempo = tempo;
  c.sample_rate = 48000;
  c.playing = playing;
  return c;
}

std::array<float, kLfoRowCount> rows_with(float shape, float rate, float sync, float retrig) {
  std::array<float, kLfoRowCount> r{};
  r[0] = shape;
  r[1] = rate;
  r[2] = sync;
  r[3] = retrig;
  r[8] = 8;
  return r;
}

TEST(Lfo, ShapesAtTheirPhases) {
  const Steps none{};
  struct Case {
    uint32_t shape;
    float phase, want;
  };
  const Case cases[] = {
      {kLfoSine, 0.25f, 1.0f},      {kLfoSine, 0.75f, -1.0f},       {kLfoTriangle, 0.125f, 0.5f},
      {kLfoTriangle, 0.5f, 0.0f},   {kLfoTriangle, 0.875f, -0.5f},  {kLfoSawUp, 0.75f, 0.5f},
      {kLfoSawDown, 0.75f, -0.5f},  {kLfoSquare, 0.49f, 1.0f},      {kLfoSquare, 0.5f, -1.0f},
      {kLfoSampleHold, 0.9f, 0.3f}, {kLfoSmoothRandom, 0.5f, 0.0f}, {kLfoSmoothRandom, 1.0f, -0.3f},
  };
  for (const Case& c : cases) {
    LfoSettings s;
    s.shape = c.shape;
    EXPECT_NEAR(yorl_lfo_shape_value(0.3f, -0.3f, s, c.phase, none), c.want, 1e-6)
        << "shape " << c.shape << " at " << c.phase;
  }
}

TEST(Lfo, StepsSquareTriangleAndCountLimits) {
  Steps st{};
  st[0] = 1;
  st[1] = -1;
  LfoSettings s;
  s.shape = kLfoSteps;
  s.steps = 2;
  EXPECT_EQ(yorl_lfo_shape_value(0, 0, s, 0.2f, st), 1.0f);
  EXPECT_EQ(yorl_lfo_shape_value(0, 0, s, 0.7f, st), -1.0f);
  s.smooth = 1;
  for (const auto& [p, want] :
       {std::pair{0.0f, 1.0f}, {0.25f, 0.0f}, {0.5f, -1.0f}, {0.75f, 0.0f}, {0.95f, 0.8f}})
    EXPECT_NEAR(yorl_lfo_shape_value(0, 0, s, p, st), want, 1e-5) << p;
  s.smooth = 0;
  s.steps = 1;  // counts as 2
  EXPECT_EQ(yorl_lfo_shape_value(0, 0, s, 0.7f, st), -1.0f);
  Steps ramp{};
  for (size_t i = 0; i < 16; ++i) ramp[i] = static_cast<float>(i) / 16.0f;
  s.steps = 20;  // counts as 16
  EXPECT_EQ(yorl_lfo_shape_value(0, 0, s, 0.999f, ramp), 15.0f / 16.0f);
  EXPECT_EQ(yorl_lfo_shape_value(0, 0, s, 1.5f, ramp), 15.0f / 16.0f);  // phase held below 1
}

TEST(Lfo, SyncedRatesFollowTheTempo) {
  EXPECT_NEAR(lfo_settings_from_rows(rows_with(0, 7, 7, 1), 120).rate, 2.0, 1e-6);   // 1/4
  EXPECT_NEAR(lfo_settings_from_rows(rows_with(0, 7, 5, 1), 120).rate, 1.5, 1e-6);   // 1/2t
  EXPECT_NEAR(lfo_settings_from_rows(rows_with(0, 7, 15, 1), 90).rate, 12.0, 1e-5);  // 1/32
  EXPECT_NEAR(lfo_settings_from_rows(rows_with(0, 7, 0, 1), 120).rate, 7.0, 1e-6);   // free
  EXPECT_EQ(lfo_settings_from_rows(rows_with(0, 7, 40, 1), 120).sync, 15u);
}

TEST(Lfo, RateModulationStepsThroughTheSyncTableOrAlongTheRateCurve) {
  const size_t rate_row = yorl_param_index("lfo1_rate").value();
  const RangeEntry& range = range_table()[rate_row];
  const ProcessContext ctx = context(120, false);
  LfoState st;
  lfo_restart(st, 0, 1);
  // 1/4 moved by +0.25 lands on 1/8: 4 Hz, so 0.4 of a cycle in 100 ms.
  const LfoSettings synced = lfo_settings_from_rows(rows_with(kLfoSawUp, 2, 7, 1), 120);
  lfo_advance_shared(st, synced, Steps{}, {.sum = 0.25f, .position = 0, .range = &range}, ctx, 0, 100);
  EXPECT_NEAR(st.phase, 0.4, 1e-5);
  // Free: 2 Hz + 0.1 of the 0.01..100 Hz curve is 2 x 10000^0.1 Hz.
  const LfoSettings free = lfo_settings_from_rows(rows_with(kLfoSawUp, 2, 0, 1), 120);
  const float position = yorl_value_to_norm(rate_row, 2.0f);
  lfo_restart(st, 0, 1);
  lfo_advance_voice(st, free, Steps{}, {.sum = 0.1f, .position = position, .range = &range}, 100);
  EXPECT_NEAR(st.phase, 0.2 * std::pow(10000.0, 0.1), 1e-4);
  // A synced per-voice LFO ignores its rate modulation.
  lfo_restart(st, 0, 1);
  lfo_advance_voice(st, synced, Steps{}, {.sum = 0.5f, .position = 0, .range = &range}, 100);
  EXPECT_NEAR(st.phase, 0.2, 1e-5);
}

TEST(Lfo, SongModeFollowsThePositionAndItsTempoMap) {
  const LfoSettings s = [] {
    LfoSettings v = lfo_settings_from_rows(rows_with(kLfoSampleHold, 2, 7, 0), 120);  // 1/4, retrig off
    v.start_phase = 0.1f;
    return v;
  }();
  ProcessContext ctx = context(120, true);
  LfoState st;
  lfo_restart(st, 0, 7);
  // 1.25 beats at 120 BPM is 0.625 s: phase 0.25 plus the start phase.
  lfo_advance_shared(st, s, Steps{}, {}, ctx, 30000, 1.333f);
  EXPECT_NEAR(st.phase, 0.35, 1e-5);
  // Crossing into the next beat draws a new random value, exactly once.
  const float held = st.output;
  const float next = st.next;
  lfo_advance_shared(st, s, Steps{}, {}, ctx, 44000, 1.333f);  // phase 0.9167
  EXPECT_EQ(st.output, held);
  lfo_advance_shared(st, s, Steps{}, {}, ctx, 48000 + 100, 1.333f);  // phase just past 0.1
  EXPECT_EQ(st.output, next);
  // With a tempo map of 60 BPM, beats equal seconds.
  SongTiming timing;
  timing.tempo = 60;
  const TempoMap map = tempo_map_build(timing);
  ctx.tempo_map = &map;
  lfo_advance_shared(st, s, Steps{}, {}, ctx, 36000, 1.333f);  // 0.75 s
  EXPECT_NEAR(st.phase, 0.85, 1e-5);
  // Stopped transport: free running from where it stood.
  ctx.playing = false;
  lfo_advance_shared(st, s, Steps{}, {}, ctx, 0, 25);
  EXPECT_NEAR(st.phase, 0.9, 1e-5);
}

// At any tempo a host may send, an LFO that runs free (shared or per voice) or follows the song a minute
// in keeps a phase in [0, 1) and a finite output, and runs on at 120 BPM as if from that phase.
TEST(Lfo, AnyTempoLeavesAPhaseThatRunsOn) {
  constexpr uint64_t kMinute = 48000 * 60;
  for (const double tempo : {1e300, 3.5e38, 1e39, 1e-300, 1e-30, std::numeric_limits<double>::max()}) {
    for (const int mode : {0, 1, 2}) {  // shared free, per voice, following the song
      const float retrig = mode == 2 ? 0.0f : 1.0f;
      const ProcessContext ctx = context(tempo, mode == 2);
      LfoState st;
      lfo_restart(st, 0, 3);
      const LfoSettings odd = lfo_settings_from_rows(rows_with(kLfoSawUp, 2, 7, retrig), tempo);
      for (int k = 0; k < 4; ++k) {
        const float out = mode == 1 ? lfo_advance_voice(st, odd, Steps{}, {}, 1.333f)
                                    : lfo_advance_shared(st, odd, Steps{}, {}, ctx, kMinute + 64 * k, 1.333f);
        EXPECT_TRUE(std::isfinite(out)) << tempo << " " << mode;
      }
      EXPECT_GE(st.phase, 0.0f) << tempo << " " << mode;
      EXPECT_LT(st.phase, 1.0f) << tempo << " " << mode;
      // Back at 120 BPM a 1/4 cycle is 2 Hz: 100 ms move it on by 0.2.
      const float from = st.phase;
      const LfoSettings back = lfo_settings_from_rows(rows_with(kLfoSawUp, 2, 7, 1), 120);
      lfo_advance_shared(st, back, Steps{}, {}, context(120, false), 0, 100);
      EXPECT_NEAR(st.phase, std::fmod(from + 0.2f, 1.0f), 1e-5) << tempo << " " << mode;
    }
  }
}

TEST(Lfo, FadeGrowsLinearlyAlsoWhileFollowingTheSong) {
  LfoSettings s = lfo_settings_from_rows(rows_with(kLfoSquare, 2, 7, 0), 120);
  s.fade_ms = 400;
  for (bool playing : {false, true}) {
    const ProcessContext ctx = context(120, playing);
    LfoState st;
    lfo_restart(st, 0, 3);
    for (int i = 1; i <= 8; ++i) {
      const float out = lfo_advance_shared(st, s, Steps{}, {}, ctx, 0, 50);  // position 0: phase 0, +1
      const double fade = std::min(i * 50 / 400.0, 1.0);
      EXPECT_NEAR(lfo_fade(st, s), fade, 1e-6) << i << " playing " << playing;
      if (playing) {
        EXPECT_NEAR(out, fade, 1e-6) << i;
      }
    }
    EXPECT_NEAR(lfo_fade(st, s), 1.0, 1e-6);
  }
  s.fade_ms = 0.4f;  // counts as no fade
  LfoState st;
  lfo_restart(st, 0, 3);
  EXPECT_EQ(lfo_fade(st, s), 1.0f);
}

TEST(Lfo, RestartIsDeterministicAndSampleHoldChangesOnTheWrap) {
  LfoState a, b;
  lfo_restart(a, 1.25f, 99);
  lfo_restart(b, 1.25f, 99);
  EXPECT_EQ(a.phase, 0.25f);
  EXPECT_EQ(a.held, b.held);
  EXPECT_EQ(a.next, b.next);
  EXPECT_EQ(a.held, bipolar(xorshift32(99 | 1)));
  lfo_restart(a, -0.25f, 0);  // seed 0 still draws: it is ORed with 1
  EXPECT_EQ(a.phase, 0.75f);
  EXPECT_NE(a.generator, 0u);

  LfoSettings s = lfo_settings_from_rows(rows_with(kLfoSampleHold, 1, 0, 1), 120);  // 1 Hz
  LfoState st;
  lfo_restart(st, 0, 5);
  const float first = st.held, second = st.next;
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(lfo_advance_voice(st, s, Steps{}, {}, 100), first) << i;
  EXPECT_EQ(lfo_advance_voice(st, s, Steps{}, {}, 100), second);  // the phase wrapped at 1 s
  EXPECT_LT(st.phase, 1e-4);
}

}  // namespace
}  // namespace vq
