// Clipper: the ceiling holds for any drive and shape, quiet audio passes delayed by the reported
// latency, delta plays exactly what was taken off, and the readout slots and meters.
#include "engine/dsp/dynamics/clipper.h"

#include <gtest/gtest.h>

#include "tests/support/signals.h"

namespace vq::test {
namespace {

constexpr float kRate = 48000.0f;

TEST(Clipper, NothingLeavesAboveTheCeiling) {
  const size_t n = 24000;
  struct Signal {
    const char* name;
    Stereo s;
  };
  Signal signals[] = {
      {"square", Stereo(square({.rate = kRate, .hz = 100.0f, .amp = 1.0f, .frames = n}),
                        square({.rate = kRate, .hz = 100.0f, .amp = -1.0f, .frames = n}))},
      {"noise",
       Stereo(noise({.frames = n, .amp = 1.0f, .seed = 1}), noise({.frames = n, .amp = 1.0f, .seed = 2}))},
      {"sine", Stereo(sine({.rate = kRate, .hz = 3000.0f, .amp = 1.0f, .frames = n}),
                      sine({.rate = kRate, .hz = 7000.0f, .amp = 1.0f, .frames = n}))},
  };
  for (double shape : {0.0, 0.3, 1.0}) {
    for (double ceiling_db : {-6.0, -1.0, -24.0}) {
      for (const Signal& sig : signals) {
        SCOPED_TRACE(testing::Message() << sig.name << " shape " << shape << " ceiling " << ceiling_db);
        auto d =
            prepared("clipper", kRate, {{"input_db", 24.0}, {"shape", shape}, {"ceiling_db", ceiling_db}});
        Stereo s = sig.s;
        run(*d, s, {.block = 173});
        const float c = from_db(ceiling_db);
        EXPECT_LE(peak(s.l), c * 1.000001f);
        EXPECT_LE(peak(s.r), c * 1.000001f);
        EXPECT_GT(peak(s.l), 0.9f * c);
        EXPECT_FLOAT_EQ(d->tap()->slot(2), c);
      }
    }
  }
}

TEST(Clipper, QuietAudioPassesDelayedByTheLatency) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    auto d = prepared("clipper", rate);
    ASSERT_EQ(d->latency(), 48u);
    const std::vector<float> x = sine({.rate = rate, .hz = 1000.0f, .amp = 0.1f, .frames = 8000});
    const std::vector<float> y = sine({.rate = rate, .hz = 5000.0f, .amp = 0.1f, .frames = 8000});
    Stereo s(x, y);
    run(*d, s, {.block = 64});
    float worst = 0.0f;
    for (size_t i = 1000; i < x.size(); ++i) {
      worst = std::max({worst, std::fabs(s.l[i] - x[i - 48]), std::fabs(s.r[i] - y[i - 48])});
    }
    EXPECT_LT(worst, 1e-3f * 0.1f);  // the filters are flat to 0.01 dB well inside the band
    EXPECT_LT(d->tap()->slot(0), 0.01f);
  }
}

TEST(Clipper, ShapeZeroIsHardAndShapeOneBendsEvenQuietAudio) {
  auto out_peak = [](double shape, float amp) {
    auto d = prepared("clipper", kRate, {{"shape", shape}, {"ceiling_db", 0.0}});
    const std::vector<float> x = sine({.rate = kRate, .hz = 500.0f, .amp = amp, .frames = 9600});
    Stereo s(x, x);
    run(*d, s, {.block = 512});
    return peak(std::span<const float>(s.l).subspan(4800));
  };
  EXPECT_NEAR(out_peak(0.0, 0.3f), 0.3f, 1e-4f);
  EXPECT_NEAR(out_peak(1.0, 0.3f), std::tanh(0.3f), 1e-3f);  // a tanh curve over the whole range
  EXPECT_NEAR(out_peak(0.0, 2.0f), 1.0f, 1e-2f);
}

TEST(Clipper, DeltaPlaysWhatTheClipperTookOff) {
  const std::vector<float> x = sine({.rate = kRate, .hz = 440.0f, .amp = 0.9f, .frames = 12000});
  const std::vector<float> y = noise({.frames = 12000, .amp = 0.9f, .seed = 5});
  const ParamMap common = {{"input_db", 9.0}, {"ceiling_db", -6.0}, {"output_db", -3.0}};
  ParamMap with_delta = common;
  with_delta["delta"] = 1.0;
  auto clipped = prepared("clipper", kRate, common);
  auto removed = prepared("clipper", kRate, with_delta);
  Stereo a(x, y), b(x, y);
  run(*clipped, a, {.block = 100});
  run(*removed, b, {.block = 100});
  // clipped + removed = the driven input, delayed by the latency and trimmed.
  const float drive = from_db(9.0), trim = from_db(-3.0);
  float worst = 0.0f;
  for (size_t i = 48; i < x.size(); ++i) {
    worst = std::max(worst, std::fabs(a.l[i] + b.l[i] - x[i - 48] * drive * trim));
    worst = std::max(worst, std::fabs(a.r[i] + b.r[i] - y[i - 48] * drive * trim));
  }
  EXPECT_LT(worst, 1e-5f);
  EXPECT_GT(rms(b.l), 0.1);

  // Below the knee there is nothing to take off: delta is near silence.
  auto quiet = prepared("clipper", kRate, {{"delta", 1.0}});
  Stereo q(sine({.rate = kRate, .hz = 440.0f, .amp = 0.1f, .frames = 12000}),
           sine({.rate = kRate, .hz = 440.0f, .amp = 0.1f, .frames = 12000}));
  run(*quiet, q, {.block = 100});
  EXPECT_LT(db(rms(std::span<const float>(q.l).subspan(2000))), db(0.1 / std::sqrt(2.0)) - 60.0);
}

TEST(Clipper, ReadoutReportsReductionAndDrivenPeak) {
  auto d = prepared("clipper", kRate, {{"input_db", 12.0}, {"ceiling_db", -6.0}});
  const std::vector<float> x = sine({.rate = kRate, .hz = 200.0f, .amp = 1.0f, .frames = 12000});
  Stereo s(x, x);
  run(*d, s, {.block = 480});
  Tap& tap = *d->tap();
  const float driven = peak(x) * from_db(12.0);
  EXPECT_NEAR(tap.slot(0), 18.0f, 0.2f);  // 12 dB drive into a -6 dB ceiling
  EXPECT_NEAR(tap.slot(1), driven, 1e-3f * driven);
  EXPECT_NEAR(ring_newest(tap, 0, 1)[0], driven, 1e-3f * driven);
  EXPECT_LE(ring_newest(tap, 1, 1)[0], from_db(-6.0) * 1.000001f);
  EXPECT_NEAR(ring_newest(tap, 2, 1)[0], 18.0f, 0.2f);

  // An empty block publishes no reduction but keeps the envelope's peak.
  d->process({}, {}, ProcessContext{});
  EXPECT_EQ(tap.slot(0), 0.0f);
  EXPECT_GT(tap.slot(1), 0.9f * driven);
}

TEST(Clipper, CeilingAboveZeroDecibelsCountsAsZero) {
  auto d = prepared("clipper", kRate, {{"ceiling_db", 3.0}, {"input_db", 12.0}});
  Stereo s(square({.rate = kRate, .hz = 100.0f, .amp = 1.0f, .frames = 4800}),
           square({.rate = kRate, .hz = 100.0f, .amp = 1.0f, .frames = 4800}));
  run(*d, s, {.block = 256});
  EXPECT_EQ(d->tap()->slot(2), 1.0f);
  EXPECT_LE(peak(s.l), 1.0f);
}

TEST(Clipper, ResetClearsTheDelayLines) {
  auto d = prepared("clipper", kRate);
  Stereo loud(noise({.frames = 2000, .amp = 0.8f}), noise({.frames = 2000, .amp = 0.8f, .seed = 8}));
  run(*d, loud, {.block = 500});
  d->reset();
  Stereo silent(200);
  run(*d, silent, {.block = 200});
  EXPECT_EQ(peak(silent.l), 0.0f);
  EXPECT_EQ(peak(silent.r), 0.0f);
}

// Both filters fold their windows on the prototype's symmetry and leave out the taps on the base-rate
// instants; that is only the same filter while the design keeps both.
TEST(Clipper, ThePrototypeIsSymmetricAndVanishesAtTheBaseRateInstants) {
  const auto c = std::make_unique<Clipper>();
  for (int i = 0; i < Clipper::kTaps; ++i) EXPECT_EQ(c->h[i], c->h[Clipper::kTaps - 1 - i]) << i;
  for (int i = 0; i < Clipper::kTaps; i += 4) {
    if (i != 64) {
      EXPECT_LT(std::fabs(c->h[i]), 1e-16f) << i;
    }
  }
  EXPECT_GT(c->h[64], 0.2f);
}

// The device works through a block in chunks of frames and keeps its lines across blocks, so how the host
// splits the audio must not change a sample: quiet stretches, peaks it must hold down, and a change of
// every parameter halfway, so the glides run across block ends.
TEST(Clipper, TheOutputDoesNotDependOnHowTheBlocksFall) {
  const size_t n = 12000, half = 6000;
  std::vector<float> l = noise({.frames = n, .amp = 0.9f, .seed = 3});
  std::vector<float> r = sine({.rate = kRate, .hz = 3100.0f, .amp = 1.0f, .frames = n});
  for (size_t i = 0; i < n; ++i) {
    const float level = (i / 1500) % 2 == 0 ? 0.05f : 1.0f;
    l[i] *= level;
    r[i] *= level;
  }
  const ParamMap later = {
      {"input_db", 3.0}, {"shape", 1.0}, {"ceiling_db", -9.0}, {"delta", 1.0}, {"output_db", -2.0}};
  auto render = [&](std::vector<size_t> sizes) {
    auto d = prepared("clipper", kRate, {{"input_db", 12.0}, {"shape", 0.0}, {"ceiling_db", -3.0}});
    Stereo s(l, r);
    const test::Run how{.sizes = sizes};
    run(*d, std::span<float>(s.l).first(half), std::span<float>(s.r).first(half), how);
    d->set_params(params_with("clipper", later));
    run(*d, std::span<float>(s.l).subspan(half), std::span<float>(s.r).subspan(half), how);
    return s;
  };
  const Stereo want = render({512});
  ASSERT_GT(peak(want.l), 0.1f);
  for (const std::vector<size_t>& sizes :
       std::vector<std::vector<size_t>>{{1}, {7}, {31, 33}, {32}, {37, 512, 100}, {1024}}) {
    SCOPED_TRACE(testing::Message() << "first block " << sizes[0]);
    const Stereo got = render(sizes);
    EXPECT_EQ(got.l, want.l);
    EXPECT_EQ(got.r, want.r);
  }
}

}  // namespace
}  // namespace vq::test
