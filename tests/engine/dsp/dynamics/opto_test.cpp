// Opto compressor: the static curve morphing between compress and limit, the program-dependent release
// with its cell memory, the warm output stage and the Tap slots.
#include "engine/dsp/dynamics/opto.h"

#include <gtest/gtest.h>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

Stereo steady(double seconds, float level) {
  const size_t n = static_cast<size_t>(kRate * seconds);
  return Stereo(square({.rate = kRate, .hz = 50.0f, .amp = level, .frames = n}),
                square({.rate = kRate, .hz = 50.0f, .amp = level, .frames = n}));
}

TEST(OptoCompressor, StaticCurveMorphsBetweenCompressAndLimit) {
  struct Case {
    double peak_reduction, limit, level_db, expect_db;
  };
  const Case cases[] = {
      {0.5, 0, -10.0, 6.67},      // threshold -20 dB, slope 0.667 above the 12 dB knee
      {0.5, 0, -20.0, 1.0005},    // at the threshold: 0.667 * 6^2 / 24
      {0.5, 0, -27.0, 0.0},       // below the knee
      {0.5, 1, -10.0, 9.17},      // limit: slope 0.917
      {0.5, 1, -21.0, 0.206325},  // limit knee 5 dB: 0.917 * 1.5^2 / 10
      {0.0, 0, 0.0, 0.0},         // +6 dB threshold: full scale stays at the knee's edge
      {1.0, 0, -43.0, 2.25113},   // threshold -46 dB: 0.667 * 9^2 / 24
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "peak_reduction " << c.peak_reduction << " limit " << c.limit
                                    << " level " << c.level_db);
    auto d = prepared("opto", kRate, {{"peak_reduction", c.peak_reduction}, {"limit", c.limit}});
    Stereo s = steady(0.4, from_db(c.level_db));
    run(*d, s, {.block = 512});
    // The fast path has settled; the slow path (0.8 s attack) still sits below half the static value.
    EXPECT_NEAR(d->tap()->slot(0), c.expect_db, 0.01);
    EXPECT_LT(d->tap()->slot(3), 0.5f * static_cast<float>(c.expect_db) + 1e-6f);
  }
}

TEST(OptoCompressor, SustainedWorkLengthensTheReleaseTail) {
  auto d = prepared("opto", kRate, {{"peak_reduction", 1.0}});
  Tap& tap = *d->tap();
  Stereo loud = steady(15.0, 1.0f);  // 46 dB over: the cell works far above 12 dB
  run(*d, loud, {.block = 1024});
  EXPECT_GT(tap.slot(1), 0.98f);
  EXPECT_GT(tap.slot(2), 4.9f);
  EXPECT_LE(tap.slot(2), 5.0f);
  const float g = tap.slot(0);

  // After the input stops, the fast path lets go within about 60 ms; half the slow reduction remains.
  Stereo quiet(static_cast<size_t>(kRate * 0.3));
  run(*d, quiet, {.block = 1024});
  const float after_fast = tap.slot(0);
  EXPECT_NEAR(after_fast, tap.slot(3), 0.05f);
  EXPECT_GT(after_fast, 0.4f * g);
  EXPECT_LT(after_fast, 0.55f * g);
  // ...and then releases slowly: a 5 s tail loses well under half of it in one second.
  Stereo more(static_cast<size_t>(kRate * 1.0));
  run(*d, more, {.block = 1024});
  EXPECT_GT(tap.slot(0), 0.7f * after_fast);
  EXPECT_LT(tap.slot(0), 0.9f * after_fast);
}

TEST(OptoCompressor, ShortHitReleasesWithTheFastPath) {
  auto d = prepared("opto", kRate, {{"peak_reduction", 1.0}});
  Tap& tap = *d->tap();
  Stereo hit = steady(0.02, 1.0f);
  run(*d, hit, {.block = 256});
  const float peak_gr = tap.slot(0);
  ASSERT_GT(peak_gr, 20.0f);
  Stereo quiet(static_cast<size_t>(kRate * 0.4));
  run(*d, quiet, {.block = 256});
  EXPECT_LT(tap.slot(0), 0.05f * peak_gr);
  EXPECT_LT(tap.slot(1), 0.05f);  // barely charged memory
}

TEST(OptoCompressor, OutputStageIsUnityForSmallSignalsAndAddsEvenHarmonics) {
  for (double warmth : {0.0, 1.0}) {
    SCOPED_TRACE(warmth);
    auto d = prepared("opto", kRate, {{"peak_reduction", 0.0}, {"gain_db", 6.0}, {"warmth", warmth}});
    const std::vector<float> x = sine({.rate = kRate, .hz = 1000.0f, .amp = 0.002f, .frames = 24000});
    Stereo s(x, x);
    run(*d, s, {.block = 300});
    const float g = from_db(6.0);
    float worst = 0.0f;
    for (size_t i = 4800; i < x.size(); ++i) worst = std::max(worst, std::fabs(s.l[i] - x[i] * g));
    EXPECT_LT(worst, 0.01f * 0.002f * g);
  }
  auto harmonics = [](double warmth, double* h3) {
    auto d = prepared("opto", kRate, {{"peak_reduction", 0.0}, {"warmth", warmth}});
    const std::vector<float> x = sine({.rate = kRate, .hz = 500.0f, .amp = 0.3f, .frames = 48000});
    Stereo s(x, x);
    run(*d, s, {.block = 512});
    const std::span<const float> tail = std::span<const float>(s.l).subspan(24000);
    const double h1 = tone_amplitude(tail, {.rate = kRate, .hz = 500.0});
    *h3 = tone_amplitude(tail, {.rate = kRate, .hz = 1500.0}) / h1;
    return tone_amplitude(tail, {.rate = kRate, .hz = 1000.0}) / h1;
  };
  double h3_warm = 0.0, h3_clean = 0.0;
  const double h2_warm = harmonics(1.0, &h3_warm);
  const double h2_clean = harmonics(0.0, &h3_clean);
  EXPECT_GT(h2_warm, 2.0 * h3_warm);
  EXPECT_GT(db(h2_warm), -40.0);
  EXPECT_GT(db(h2_warm) - db(h2_clean), 20.0);
}

TEST(OptoCompressor, ResetThenSilencePublishesTheRestingSlots) {
  auto d = prepared("opto", kRate, {{"peak_reduction", 1.0}});
  Stereo loud = steady(2.0, 1.0f);
  run(*d, loud, {.block = 512});
  ASSERT_GT(d->tap()->slot(1), 0.1f);
  d->reset();
  Stereo quiet(512);
  run(*d, quiet, {.block = 512});
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  EXPECT_EQ(d->tap()->slot(1), 0.0f);
  EXPECT_EQ(d->tap()->slot(2), 1.0f);
  EXPECT_EQ(d->tap()->slot(3), 0.0f);
  EXPECT_LT(peak(quiet.l), 1e-6f);  // only the rounding of the bias constant, on its way out
}

TEST(OptoCompressor, InputMeterSeesTheUnprocessedPeak) {
  auto d = prepared("opto", kRate, {{"gain_db", 20.0}});
  Stereo s(noise({.frames = 800, .amp = 0.3f, .seed = 7}), noise({.frames = 800, .amp = 0.6f, .seed = 9}));
  float expect = 0.0f;
  for (size_t i = 0; i < 400; ++i) expect = std::max({expect, std::fabs(s.l[i]), std::fabs(s.r[i])});
  run(*d, s, {.block = 800});
  const std::vector<float> entries = ring_newest(*d->tap(), 0, 2);
  EXPECT_EQ(entries[0], expect);
  EXPECT_GT(ring_newest(*d->tap(), 1, 1)[0], 0.0f);
}

}  // namespace
}  // namespace vq::test
