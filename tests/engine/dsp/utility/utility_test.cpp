// Utility: alignment delay in samples, the polarity table with and without the mono sum, trim, and the
// silent buffers after a rate change.
#include "engine/dsp/utility/utility.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

// The impulse goes in at frame 0 of both channels, so the index of the first non-zero left output
// is the delay itself. If nothing comes out the result is n, which means n must be larger than the
// longest delay expected.
size_t impulse_delay(Device& d, size_t n) {
  Stereo s(n);
  s.l[0] = 1.0f;
  s.r[0] = 1.0f;
  run(d, s, {.block = 97});
  for (size_t i = 0; i < n; ++i) {
    if (s.l[i] != 0.0f) {
      EXPECT_EQ(s.r[i], s.l[i]);
      return i;
    }
  }
  return n;
}

TEST(Utility, DelayIsRoundedToSamplesAndLimitedByTheBuffer) {
  struct Case {
    float rate;
    double delay_ms;
    size_t expect;
  };
  // 1 ms at 44.1 kHz is 44.1 samples and gives 44, while 1.02 ms is 44.98 and gives 45, which
  // truncation would miss. 20 ms at 384 kHz would be 7680 samples but stops at 4095. 35 ms is held
  // to 20 ms, 960 samples at 48 kHz, and a negative time to 0.
  const Case cases[] = {
      {48000.0f, 20.0, 960}, {48000.0f, 0.0, 0},      {44100.0f, 1.0, 44},   {44100.0f, 1.02, 45},
      {96000.0f, 7.5, 720},  {384000.0f, 20.0, 4095}, {48000.0f, 35.0, 960}, {48000.0f, -3.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delay_ms << " ms at " << c.rate);
    auto d = prepared("utility", c.rate, {{"delay_ms", c.delay_ms}});
    EXPECT_EQ(impulse_delay(*d, 5000), c.expect);
    EXPECT_EQ(d->latency(), 0u);  // alignment is the user's, not a processing latency
  }
}

TEST(Utility, PolarityTableAndMonoSum) {
  struct Case {
    double polarity, mono;
    float left, right;  // output for input (0.5, 0.25)
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions round to the nearest entry: 2.6 acts as 3, but 3.6 becomes 4, which is outside the
  // table and leaves both signs alone, as NaN and -1 do. The mono sum comes after the polarity:
  // entry 2 gives (-0.5 + 0.25) / 2 = -0.125 on both sides.
  const Case cases[] = {
      {0, 0, 0.5f, 0.25f},    {1, 0, -0.5f, -0.25f},    {2, 0, -0.5f, 0.25f},     {3, 0, 0.5f, -0.25f},
      {2.6, 0, 0.5f, -0.25f}, {3.6, 0, 0.5f, 0.25f},    {nan, 0, 0.5f, 0.25f},    {-1, 0, 0.5f, 0.25f},
      {0, 1, 0.375f, 0.375f}, {1, 1, -0.375f, -0.375f}, {2, 1, -0.125f, -0.125f}, {3, 1, 0.125f, 0.125f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "polarity " << c.polarity << " mono " << c.mono);
    auto d = prepared("utility", 48000.0f, {{"polarity", c.polarity}, {"mono", c.mono}});
    Stereo s(std::vector<float>(3, 0.5f), std::vector<float>(3, 0.25f));
    run(*d, s, {.block = 3});
    EXPECT_EQ(s.l[2], c.left);
    EXPECT_EQ(s.r[2], c.right);
  }
}

TEST(Utility, TrimIsClampedAndAppliesAtOnce) {
  auto d = prepared("utility", 48000.0f, {{"gain_db", 6.0}});
  Stereo s(std::vector<float>(4, 0.5f), std::vector<float>(4, 0.5f));
  run(*d, s, {.block = 4});
  EXPECT_FLOAT_EQ(s.l[0], 0.5f * from_db(6.0));
  d->set_params(params_with("utility", {{"gain_db", -60.0}}));
  // A single frame shows the very first output after the change, so a gain that glided from 6 dB
  // would fail here. The -60 dB request is held at -24 dB.
  Stereo t(std::vector<float>(1, 0.5f), std::vector<float>(1, 0.5f));
  run(*d, t, {.block = 1});
  EXPECT_FLOAT_EQ(t.l[0], 0.5f * from_db(-24.0));
}

TEST(Utility, DelayChangesJumpAndRateChangesStartSilent) {
  auto d = prepared("utility", 48000.0f, {{"delay_ms", 1.0}});
  Stereo ramp(2000);
  // Frame i carries the value i + 1, so an output value tells which input frame was read.
  for (size_t i = 0; i < ramp.size(); ++i) ramp.l[i] = ramp.r[i] = static_cast<float>(i + 1);
  Stereo a = ramp;
  run(*d, a, {.block = 500});
  EXPECT_EQ(a.l[1999], 2000.0f - 48.0f);
  // Shorter delay: the read position jumps at the next frame.
  d->set_params(params_with("utility", {{"delay_ms", 0.5}}));
  Stereo b(std::vector<float>{5000.0f}, std::vector<float>{5000.0f});
  run(*d, b, {.block = 1});
  // 0.5 ms is 24 samples. The new frame has index 2000, so the read lands on frame 1976, whose
  // value is 1977.
  EXPECT_EQ(b.l[0], 2000.0f - 23.0f);

  // After a rate change the buffers are silent: the first `delay` samples are zeros.
  d->set_sample_rate(96000.0f, 1024);
  // 1 ms is now 96 samples. Anything left in the buffers from the earlier ramp would show up as
  // non-zero values in the first 96 frames.
  d->set_params(params_with("utility", {{"delay_ms", 1.0}}));
  Stereo c = ramp;
  run(*d, c, {.block = 64});
  for (size_t i = 0; i < 96; ++i) ASSERT_EQ(c.l[i], 0.0f) << i;
  EXPECT_EQ(c.l[96], 1.0f);
}

}  // namespace
}  // namespace vq::test
