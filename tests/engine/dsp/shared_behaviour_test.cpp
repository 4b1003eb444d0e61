// Behaviour the dynamics devices share with the imager, chorus and amp built on their framework: Tap
// shape and rates, finite output, latency against a measured impulse, allocation-free audio paths, reset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/dsp/dynamics/dynamics_common.h"
#include "tests/support/signals.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq::test {
namespace {

// The dynamics devices, and the imager, chorus and amp that share their framework, with their Tap shapes.
struct Kind {
  // The factory id handed to make_device, and the first part of each generated test name.
  std::string_view name;
  uint32_t meters;  // meter rings in the Tap
  // These rings come after the meters in the Tap, so audio ring i is ring(meters + i), and the two
  // counts together must equal ring_count().
  uint32_t audio_rings;
};

// The deesser row {2, 2}, for example, expects four rings: 0 and 1 of meter length, 2 and 3 of
// audio length. The chorus row {0, 0} still expects a Tap, just one without rings.
constexpr Kind kKinds[] = {
    {"compressor", 4, 0}, {"gate", 3, 0},   {"deesser", 2, 2}, {"limiter", 3, 0}, {"multiband", 6, 2},
    {"transient", 3, 0},  {"imager", 0, 2}, {"chorus", 0, 0},  {"amp", 0, 1},
};
std::span<const Kind> dynamics_kinds() { return kKinds; }

// Copies the views into std::string, the type the DynamicsRun tuple holds for its kind.
std::vector<std::string> kind_names() {
  std::vector<std::string> out;
  for (const Kind& k : dynamics_kinds()) out.emplace_back(k.name);
  return out;
}

TEST(DynamicsTap, ShapeAndRatesFollowTheKind) {
  for (const Kind& k : dynamics_kinds()) {
    SCOPED_TRACE(std::string(k.name));
    std::unique_ptr<Device> d = make_device(k.name);
    std::shared_ptr<Tap> tap = d->tap();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->ring_count(), k.meters + k.audio_rings);
    for (uint32_t i = 0; i < k.meters; ++i) EXPECT_EQ(tap->ring(i).len, Tap::kMeterPoints);
    for (uint32_t i = 0; i < k.audio_rings; ++i) EXPECT_EQ(tap->ring(k.meters + i).len, Tap::kAudioRing);
    // Read before set_sample_rate is called, so a device straight from the factory must already
    // report 48 kHz. The same Tap pointer then has to follow the change to 44.1 kHz.
    EXPECT_EQ(tap->sample_rate(), 48000.0f);
    d->set_sample_rate(44100.0f, 1024);
    EXPECT_EQ(tap->sample_rate(), 44100.0f);
    // round(44100 / 120) = 368 samples per meter point.
    EXPECT_FLOAT_EQ(tap->meter_rate(), 44100.0f / 368.0f);
    EXPECT_EQ(d->tap(), tap) << "the Tap must be shared, not copied";
  }
}

// Parameters are kind, sample rate and block size: 9 kinds x 3 rates x 3 sizes give 81 cases for
// each TEST_P below.
class DynamicsRun : public ::testing::TestWithParam<std::tuple<std::string, float, size_t>> {};

TEST_P(DynamicsRun, DefaultsStayFiniteOnNoiseAndHotInput) {
  const auto& [kind, rate, block] = GetParam();
  auto d = prepared(kind, rate);
  const size_t n = static_cast<size_t>(rate);  // one second
  Stereo s =
      Stereo(noise({.frames = n, .amp = 0.5f, .seed = 1}), noise({.frames = n, .amp = 0.5f, .seed = 2}));
  // The 60 Hz sine peaks at 8, about 18 dB over full scale. This signal goes through the same
  // device without a reset, so it meets the state the first one left.
  Stereo hot = Stereo(noise({.frames = n, .amp = 8.0f, .seed = 3}),
                      sine({.rate = rate, .hz = 60.0f, .amp = 8.0f, .frames = n}));
  run(*d, s, {.block = block});
  run(*d, hot, {.block = block});
  for (const Stereo* x : {&s, &hot}) {
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isfinite(x->l[i]) && std::isfinite(x->r[i])) << "sample " << i;
    }
  }
  // The published slots are checked apart from the audio, since a meter value could turn
  // non-finite while the samples stay finite.
  std::shared_ptr<Tap> tap = d->tap();
  for (int k = 0; k < Tap::kSlots; ++k) EXPECT_TRUE(std::isfinite(tap->slot(k))) << "slot " << k;
}

TEST_P(DynamicsRun, ReportedLatencyIsTheImpulseDelay) {
  const auto& [kind, rate, block] = GetParam();
  auto d = prepared(kind, rate);
  Stereo s(static_cast<size_t>(rate * 0.05f));
  // With the impulse at frame 0, the index of the first non-zero output frame is the delay itself.
  s.l[0] = s.r[0] = 0.25f;
  run(*d, s, {.block = block});
  // Starts at the buffer length (2400 frames at 48 kHz), so an output that stays silent does not
  // pass for a latency of 0.
  size_t first = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.l[i] != 0.0f || s.r[i] != 0.0f) {
      first = i;
      break;
    }
  }
  EXPECT_EQ(first, d->latency());
}

INSTANTIATE_TEST_SUITE_P(AllKinds, DynamicsRun,
                         ::testing::Combine(::testing::ValuesIn(kind_names()),
                                            ::testing::Values(44100.0f, 48000.0f, 96000.0f),
                                            ::testing::Values(size_t{1}, size_t{37}, size_t{1024})),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the rate
                           // is cast to int: "gate_44100_37", without the decimal point that
                           // to_string gives a float.
                           return std::get<0>(info.param) + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param))) + "_" +
                                  std::to_string(std::get<2>(info.param));
                         });

TEST(DynamicsAudioThread, ProcessAndSetParamsDoNotAllocate) {
  if (!alloc_counting_available()) GTEST_SKIP() << "the sanitizers own the heap: no allocation count";
  for (const Kind& k : dynamics_kinds()) {
    SCOPED_TRACE(std::string(k.name));
    auto d = prepared(k.name, 48000.0f);
    // The map and both signals are built before the probe exists, so their own heap use is not
    // counted.
    const ParamMap p = params_with(k.name, {});
    Stereo s = Stereo(noise({.frames = 512, .amp = 0.9f, .seed = 4}),
                      noise({.frames = 512, .amp = 0.9f, .seed = 5}));
    const Stereo key = Stereo(noise({.frames = 512, .amp = 0.9f, .seed = 6}),
                              noise({.frames = 512, .amp = 0.9f, .seed = 7}));
    AllocationProbe probe;
    for (int i = 0; i < 8; ++i) {
      d->set_params(p);
      run(*d, s, {.block = 512, .sidechain = &key});
      // Runs without the sidechain, and with a block size that does not divide the 512 frames, so
      // the keyed and the unkeyed path are both counted.
      run(*d, s, {.block = 511});
      d->reset();
    }
    EXPECT_EQ(probe.allocations(), 0u);
    // Counted separately because releasing an old buffer would leave the allocation count at zero.
    EXPECT_EQ(probe.frees(), 0u);
  }
}

// After reset the device answers a signal as a freshly prepared one does. The limiter keeps its detector
// history and the chorus its LFO, by design, so they are covered by their own tests.
TEST(DynamicsReset, ClearsTheRunningState) {
  for (std::string_view kind : {"compressor", "gate", "deesser", "multiband", "transient", "imager", "amp"}) {
    SCOPED_TRACE(std::string(kind));
    const ParamMap heavy =
        kind == "transient" ? ParamMap{{"attack_db", 12.0}, {"sustain_db", -6.0}} : ParamMap{};
    // Both devices get the same rate and settings, so any difference in their output can only come
    // from state that survived the reset.
    auto used = prepared(kind, 48000.0f, heavy);
    auto fresh = prepared(kind, 48000.0f, heavy);
    Stereo warm = Stereo(noise({.frames = 9000, .amp = 1.0f, .seed = 8}),
                         sine({.rate = 48000.0f, .hz = 220.0f, .amp = 1.0f, .frames = 9000}));
    run(*used, warm, {.block = 256});
    used->reset();
    Stereo a = Stereo(sine({.rate = 48000.0f, .hz = 440.0f, .amp = 0.6f, .frames = 4000}),
                      noise({.frames = 4000, .amp = 0.3f, .seed = 9}));
    // run overwrites the signal it is given, so the second device needs its own copy of the input.
    Stereo b = a;
    run(*used, a, {.block = 256});
    run(*fresh, b, {.block = 256});
    // Exact equality: even a tiny remainder in a filter or envelope fails the test.
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.r, b.r);
  }
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

TEST(DynamicsLevels, ConversionsAndFastTanhStayAccurate) {
  for (float dbv : {-180.0f, -60.0f, -6.0f, 0.0f, 6.0206f, 24.0f}) {
    // Compares the ratio, not the difference: at -180 dB the gain is 1e-9, and an absolute
    // tolerance of 1e-6 would accept even zero there.
    EXPECT_NEAR(db_to_gain_exp(dbv) / std::pow(10.0, dbv / 20.0), 1.0, 1e-6) << dbv;
  }
  EXPECT_EQ(db_to_gain_exp(0.0f), 1.0f);
  for (float g : {1e-8f, 0.001f, 0.5f, 1.0f, 2.0f, 1000.0f}) {
    EXPECT_NEAR(gain_to_db_floored(g), 20.0 * std::log10(static_cast<double>(g)), 1e-4) << g;
  }
  // Zero has no finite logarithm, so it must land on the -180 dB floor. A gain of 1e-9 is -180 dB
  // by itself and must give exactly the same value.
  EXPECT_EQ(gain_to_db_floored(0.0f), -180.0f);
  EXPECT_EQ(gain_to_db_floored(1e-9f), -180.0f);
  EXPECT_EQ(gain_to_db_floored(1.0f), 0.0f);
  double worst = 0.0;
  for (int i = -200000; i <= 200000; ++i) {
    const float x = static_cast<float>(i) * 1e-4f;  // -20 .. 20
    const double want = std::tanh(static_cast<double>(x));
    // The error is relative, which keeps the bound strict near zero, where tanh(x) is close to x.
    // The 1e-30 prevents 0/0 at x = 0.
    worst = std::max(worst, std::fabs(tanh_series_exp(x) - want) / std::max(std::fabs(want), 1e-30));
    // Negating the input must negate the result bit for bit, so positive and negative half-waves
    // are shaped alike.
    ASSERT_EQ(tanh_series_exp(-x), -tanh_series_exp(x)) << "odd at " << x;
  }
  EXPECT_LT(worst, 5e-7);
  EXPECT_EQ(tanh_series_exp(0.0f), 0.0f);
}

}  // namespace
}  // namespace vq::test
