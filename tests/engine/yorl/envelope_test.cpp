// Envelope stage timings and curves, walked chunk by chunk as the render advances them.
#include "engine/yorl/envelope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vq {
namespace {

// The documented segment curve, from the curve value alone.
double curve(double c, double t) {
  if (std::fabs(c) < 0.001) return t;
  const double k = -6.0 * c;
  return (1.0 - std::exp(k * t)) / (1.0 - std::exp(k));
}

TEST(Envelope, StagesFollowTheirTimesAndCurves) {
  struct Case {
    float attack_curve, decay_curve;
  };
  for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{-1.0f, 1.0f}, Case{1.0f, -0.3f}}) {
    const EnvSettings s{.attack = 10,
                        .hold = 5,
                        .decay = 20,
                        .sustain = 0.25f,
                        .release = 40,
                        .attack_curve = c.attack_curve,
                        .decay_curve = c.decay_curve,
                        .release_curve = 0.5f};
    EnvState e;
    env_start(e);
    // Attack 0..10 ms, hold to 15 ms, decay to 35 ms, then sustain; chunks of 1 ms.
    for (int ms = 1; ms <= 60; ++ms) {
      const float out = env_advance(e, 1.0f, s);
      double want;
      if (ms < 10)
        want = curve(c.attack_curve, ms / 10.0);
      else if (ms < 15)
        want = 1.0;
      else if (ms < 35)
        want = 1.0 - 0.75 * curve(c.decay_curve, (ms - 15) / 20.0);
      else
        want = 0.25;
      ASSERT_NEAR(out, want, 2e-5) << "ms " << ms << " curves " << c.attack_curve << "/" << c.decay_curve;
    }
    EXPECT_EQ(e.stage, kEnvSustain);
    env_release(e);
    for (int ms = 1; ms < 40; ++ms)
      ASSERT_NEAR(env_advance(e, 1.0f, s), 0.25 * (1.0 - curve(0.5, ms / 40.0)), 2e-5) << ms;
    // Forty steps of 1/40 sum to just below 1 in floats; the next chunk ends it.
    EXPECT_NEAR(env_advance(e, 1.0f, s), 0.0, 1e-6);
    EXPECT_EQ(env_advance(e, 1.0f, s), 0.0f);
    EXPECT_EQ(e.stage, kEnvIdle);
  }
}

TEST(Envelope, ZeroAttackAndHoldStartInTheDecay) {
  const EnvSettings s{.attack = 0, .hold = 0, .decay = 100, .sustain = 0.5f, .decay_curve = 0};
  EnvState e;
  env_start(e);
  // The attack takes its 0.01 ms floor; the rest of the 1.5 ms chunk runs the decay.
  EXPECT_NEAR(env_advance(e, 1.5f, s), 1.0 - 0.5 * (1.49 / 100.0), 1e-5);
  EXPECT_EQ(e.stage, kEnvDecay);
}

TEST(Envelope, OneLongChunkCarriesThroughAttackAndHoldIntoDecay) {
  const EnvSettings s{.attack = 1, .hold = 1, .decay = 10, .sustain = 0, .decay_curve = 0};
  EnvState e;
  env_start(e);
  EXPECT_NEAR(env_advance(e, 7.0f, s), 0.5, 1e-5);  // 5 of the decay's 10 ms are done
  EXPECT_NEAR(env_advance(e, 5.0f, s), 0.0, 1e-6);
  EXPECT_EQ(e.stage, kEnvSustain);
}

TEST(Envelope, RetriggerAndReleaseStartFromThePresentOutput) {
  const EnvSettings s{.attack = 10, .sustain = 1, .release = 30, .attack_curve = 0, .release_curve = 0};
  EnvState e;
  env_start(e);
  for (int i = 0; i < 6; ++i) env_advance(e, 1.0f, s);
  ASSERT_NEAR(e.output, 0.6, 1e-6);
  env_retrigger(e);
  EXPECT_NEAR(env_advance(e, 5.0f, s), 0.8, 1e-6);  // halfway from 0.6 to 1

  env_start(e);
  for (int i = 0; i < 3; ++i) env_advance(e, 1.0f, s);
  env_release(e);
  EXPECT_NEAR(env_advance(e, 15.0f, s), 0.15, 1e-6);  // linearly from 0.3 to 0 over 30 ms
  EXPECT_NEAR(env_advance(e, 14.9f, s), 0.001, 1e-5);
  EXPECT_EQ(env_advance(e, 0.2f, s), 0.0f);
  EXPECT_EQ(e.stage, kEnvIdle);
  env_release(e);  // no effect on an idle envelope
  EXPECT_EQ(e.stage, kEnvIdle);
}

TEST(Envelope, SustainMovesAHeldNoteAtOnce) {
  EnvSettings s{.attack = 1, .decay = 1, .sustain = 0.7f};
  EnvState e;
  env_start(e);
  env_advance(e, 10.0f, s);
  ASSERT_EQ(e.stage, kEnvSustain);
  s.sustain = 0.2f;
  EXPECT_EQ(env_advance(e, 1.0f, s), 0.2f);
}

TEST(Envelope, CurveThresholdAndUnknownStages) {
  for (float t : {0.1f, 0.5f, 0.9f}) {
    EXPECT_EQ(env_shape(0.0009f, t), t);
    EXPECT_NE(env_shape(0.001f, t), t);
    EXPECT_NEAR(env_shape(0.001f, t), t, 1e-2);
    EXPECT_EQ(env_shape(std::nanf(""), t), t);
  }
  EnvState e;
  e.stage = 9;
  e.output = 0.4f;
  EXPECT_EQ(env_advance(e, 1.0f, EnvSettings{}), 0.0f);
}

}  // namespace
}  // namespace vq
