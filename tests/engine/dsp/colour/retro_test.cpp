// The retro device through the Device interface: latency against the measured delay, the noise gate on
// the transport, the hum, the crusher, the tone section and the Tap.
#include "engine/dsp/colour/retro/retro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/catalog.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::component;
using test::run;
using test::sine;
using test::transport;

ParamMap defaults() { return builtin_default_params("retro"); }

// Every module off, tone neutral: the wet path is the wobble line at its base delay.
ParamMap clean() {
  ParamMap m = defaults();
  m["magnitude"] = 0.0;
  m["tone"] = 0.0;
  return m;
}

std::unique_ptr<Device> retro_at(float rate, const ParamMap& m) {
  auto d = make_retro_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(m);
  return d;
}

TEST(Retro, LatencyIsTheMeasuredDelay) {
  struct Case {
    float rate;
    uint32_t latency;
  };
  for (Case c : {Case{44100.0f, 265}, Case{48000.0f, 288}, Case{96000.0f, 576}, Case{22050.0f, 132}}) {
    for (double mix : {0.0, 1.0}) {
      ParamMap m = clean();
      m["mix"] = mix;
      auto d = retro_at(c.rate, m);
      EXPECT_EQ(d->latency(), c.latency);
      std::vector<float> in = test::noise({.frames = 3000, .amp = 0.5f, .seed = 1}), l = in,
                         r = test::noise({.frames = 3000, .amp = 0.5f, .seed = 2});
      const std::vector<float> rin = r;
      run(*d, l, r, {.block = 97});
      // Exactly the input, delayed by the reported latency, on both channels.
      for (size_t i = 0; i < in.size(); ++i) {
        const float expected = i >= c.latency ? in[i - c.latency] : 0.0f;
        const float expected_r = i >= c.latency ? rin[i - c.latency] : 0.0f;
        ASSERT_EQ(l[i], expected) << c.rate << " mix " << mix << " at " << i;
        ASSERT_EQ(r[i], expected_r) << c.rate << " mix " << mix << " at " << i;
      }
    }
  }
}

TEST(Retro, ProcessBeforeTheRateIsKnownPassesTheInput) {
  Retro d;
  d.set_params(defaults());
  std::vector<float> l = test::noise({.frames = 500, .amp = 0.5f, .seed = 3}),
                     r = test::noise({.frames = 500, .amp = 0.5f, .seed = 4});
  const std::vector<float> l0 = l, r0 = r;
  run(d, l, r, {.block = 128, .context = transport(true)});
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
  EXPECT_EQ(d.tap()->slot(4), 0.0f);
}

TEST(Retro, DefaultsStayFiniteAtEveryRateAndBlockSize) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (size_t block : {1u, 33u, 1024u}) {
      ParamMap m = defaults();
      m["digital"] = 0.5;
      auto d = retro_at(rate, m);
      std::vector<float> l = test::noise({.frames = 20000, .amp = 0.5f, .seed = 5}),
                         r = test::noise({.frames = 20000, .amp = 0.5f, .seed = 6});
      run(*d, l, r, {.block = block, .context = transport(true)});
      for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
    }
  }
}

TEST(Retro, NoiseOnlyWhileTheTransportPlays) {
  for (double type : {0.0, 1.0, 2.0, 3.0}) {
    ParamMap m = clean();
    m["magnitude"] = 1.0;
    m["noise"] = 1.0;
    m["noise_type"] = type;
    for (const char* off : {"wobble", "distort", "digital", "space", "magnetic"}) m[off] = 0.0;
    auto stopped = retro_at(48000.0f, m);
    std::vector<float> l(48000, 0.0f), r = l;
    run(*stopped, l, r, {.block = 512, .context = transport(false)});
    for (float v : l) ASSERT_EQ(v, 0.0f) << type;
    EXPECT_EQ(stopped->tap()->slot(2), 0.0f);

    auto playing = retro_at(48000.0f, m);
    std::vector<float> pl(48000, 0.0f), pr = pl;
    run(*playing, pl, pr, {.block = 512, .context = transport(true)});
    float peak = 0.0f;
    for (float v : pl) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-3f) << type;
    EXPECT_GT(playing->tap()->slot(2), 0.0f) << type;
  }
}

TEST(Retro, HumTypeChoosesFiftyOrSixtyHertz) {
  const std::pair<double, double> cases[] = {{2.0, 50.0}, {3.0, 60.0}, {2.5, 60.0}, {2.4, 50.0}};
  for (auto [type, hz] : cases) {
    ParamMap m = clean();
    m["magnitude"] = 1.0;
    m["noise"] = 1.0;
    m["noise_type"] = type;
    for (const char* off : {"wobble", "distort", "digital", "space", "magnetic"}) m[off] = 0.0;
    auto d = retro_at(48000.0f, m);
    std::vector<float> l(96000, 0.0f), r = l;
    run(*d, l, r, {.block = 512, .context = transport(true)});
    const double at = std::abs(component(l, hz, 48000.0, 48000, 96000));
    const double other = std::abs(component(l, hz == 50.0 ? 60.0 : 50.0, 48000.0, 48000, 96000));
    // Fundamental of the hum: 0.6 x 0.04 at full noise.
    EXPECT_NEAR(at, 0.024, 0.002) << type;
    EXPECT_LT(other, at * 0.05) << type;
  }
}

TEST(Retro, NeutralToneUsesNeitherSection) {
  for (double tone : {-0.009, 0.009}) {
    ParamMap m = clean();
    m["tone"] = tone;
    auto d = retro_at(48000.0f, m);
    std::vector<float> in = test::noise({.frames = 2000, .amp = 0.5f, .seed = 7}), l = in, r = in;
    run(*d, l, r, {.block = 64});
    for (size_t i = 288; i < in.size(); ++i) ASSERT_EQ(l[i], in[i - 288]) << tone;
  }
  // Darker and thinner tones do filter.
  for (double tone : {-1.0, 1.0}) {
    ParamMap m = clean();
    m["tone"] = tone;
    auto d = retro_at(48000.0f, m);
    const std::vector<float> in =
        sine({.rate = 48000.0, .hz = tone < 0 ? 8000.0 : 100.0, .amp = 0.5, .frames = 48000});
    std::vector<float> l = in, r = in;
    run(*d, l, r, {.block = 64});
    const double f = tone < 0 ? 8000.0 : 100.0;
    const double g = std::abs(component(l, f, 48000.0, 24000, 48000)) / 0.5;
    EXPECT_LT(g, 0.5) << tone;
  }
}

TEST(Retro, CrusherHoldsAndQuantises) {
  ParamMap m = clean();
  m["magnitude"] = 1.0;
  for (const char* off : {"noise", "wobble", "distort", "space", "magnetic"}) m[off] = 0.0;
  m["digital"] = 1.0;
  m["bits"] = 4.0;
  m["rate_hz"] = 100.0;
  auto d = retro_at(48000.0f, m);
  std::vector<float> l = sine({.rate = 48000.0, .hz = 3.0, .amp = 0.9, .frames = 48000}), r = l;
  run(*d, l, r, {.block = 256});
  // The wet signal is a staircase: values held for a hundredth of a second, on a grid of 1/8.
  size_t changes = 0;
  for (size_t i = 2000; i < l.size(); ++i) {
    const float q = l[i] * 8.0f;
    ASSERT_NEAR(q, std::round(q), 1e-4f) << i;
    if (std::fabs(l[i] - l[i - 1]) > 1e-3f) ++changes;
  }
  const double seconds = (48000.0 - 2000.0) / 48000.0;
  EXPECT_LE(changes, static_cast<size_t>(100.0 * seconds) + 1);
  EXPECT_GT(changes, 20u);
}

TEST(Retro, TapMetersAndSlots) {
  auto d = retro_at(48000.0f, defaults());
  auto tap = d->tap();
  ASSERT_EQ(tap->ring_count(), 4u);
  EXPECT_EQ(tap->ring(0).len, 1024u);
  EXPECT_EQ(tap->ring(3).len, 8192u);
  EXPECT_NEAR(tap->meter_rate(), 120.0f, 0.01f);
  std::vector<float> l = test::noise({.frames = 48000, .amp = 0.5f, .seed = 8}),
                     r = test::noise({.frames = 48000, .amp = 0.5f, .seed = 9});
  const float in_peak = [&] {
    float p = 0.0f;
    for (size_t i = 47000; i < 48000; ++i) p = std::max({p, std::fabs(l[i]), std::fabs(r[i])});
    return p;
  }();
  run(*d, l, r, {.block = 1000, .context = transport(true)});
  // 400 frames per meter point at 48 kHz.
  EXPECT_EQ(tap->ring(0).pos.load(), 120u);
  EXPECT_EQ(tap->ring(3).pos.load(), 48000u);
  EXPECT_EQ(tap->slot(3), in_peak);
  float out_peak = 0.0f;
  for (size_t i = 47000; i < 48000; ++i) out_peak = std::max({out_peak, std::fabs(l[i]), std::fabs(r[i])});
  EXPECT_EQ(tap->slot(4), out_peak);
  EXPECT_GT(std::fabs(tap->slot(0)), 0.0f);  // the default wobble moves the pitch
  EXPECT_LE(tap->slot(1), 1.0f);
  std::vector<float> empty;
  d->process(std::span<float>(empty), std::span<float>(empty), ProcessContext{});
  EXPECT_EQ(tap->slot(3), 0.0f);
  EXPECT_EQ(tap->slot(4), 0.0f);
}

TEST(Retro, WobbleBendsThePitch) {
  ParamMap m = clean();
  m["magnitude"] = 1.0;
  for (const char* off : {"noise", "distort", "digital", "space", "magnetic"}) m[off] = 0.0;
  m["wobble"] = 1.0;
  m["wobble_rate_hz"] = 2.0;
  auto d = retro_at(48000.0f, m);
  float most = 0.0f;
  for (int block = 0; block < 48; ++block) {
    std::vector<float> l(1000, 0.0f), r = l;
    run(*d, l, r, {.block = 1000});
    most = std::max(most, std::fabs(d->tap()->slot(0)));
  }
  // 2.6 ms of wow at 2 Hz changes the delay by up to 2.6e-3 x 2 pi x 2 = 0.033 samples per sample,
  // about 57 cents; flutter and drift add a few more.
  EXPECT_GT(most, 30.0f);
  EXPECT_LT(most, 90.0f);
}

// A wobble glided down to nothing leaves the plain base delay; the least level that moves the delay at
// all bends it again.
TEST(Retro, WobbleSettledAtZeroIsThePlainDelayAndComesBack) {
  ParamMap m = clean();
  m["magnitude"] = 1.0;
  for (const char* off : {"noise", "distort", "digital", "space", "magnetic"}) m[off] = 0.0;
  m["wobble"] = 1.0;
  auto d = retro_at(48000.0f, m);
  const uint32_t delay = d->latency();
  std::vector<float> warm(48000, 0.25f), warm_r = warm;
  run(*d, warm, warm_r, {.block = 512});
  m["wobble"] = 0.0;
  d->set_params(m);
  std::vector<float> settle(48000, 0.25f), settle_r = settle;
  run(*d, settle, settle_r, {.block = 512});

  const std::vector<float> in = test::noise({.frames = 4800, .amp = 0.5f, .seed = 3});
  std::vector<float> l = in, r = in;
  run(*d, l, r, {.block = 256});
  EXPECT_EQ(d->tap()->slot(0), 0.0f);
  for (size_t i = delay; i < in.size(); ++i) ASSERT_EQ(l[i], in[i - delay]) << i;

  m["wobble"] = 5e-5;  // about a hundredth of a sample of wow at 48 kHz
  d->set_params(m);
  std::vector<float> bent = in, bent_r = in;
  run(*d, bent, bent_r, {.block = 256});
  double moved = 0.0;
  for (size_t i = delay; i < in.size(); ++i)
    moved = std::max(moved, std::fabs(double{bent[i]} - in[i - delay]));
  EXPECT_GT(moved, 1e-4);
}

TEST(Retro, ResetSilencesTheLinesAndRoom) {
  ParamMap m = defaults();
  m["noise"] = 0.0;
  auto d = retro_at(48000.0f, m);
  std::vector<float> l = test::noise({.frames = 10000, .amp = 0.5f, .seed = 10}),
                     r = test::noise({.frames = 10000, .amp = 0.5f, .seed = 11});
  run(*d, l, r, {.block = 256});
  d->reset();
  std::vector<float> z(4000, 0.0f), zr = z;
  run(*d, z, zr, {.block = 256});
  for (float v : z) ASSERT_LT(std::fabs(v), 1e-6f);
}

// Values a host sends after the build (then settled) play as values loaded before it: the module levels,
// the tone and tape sections and the output glided in (the tone by up to 10 dB in the first 20 ms).
// The tone's sections come in (or go out) as its glide leaves (or reaches) the middle, where neither is an
// identity: the low pass at 19.5 kHz, the high pass at 10.4 Hz turning a 100 Hz sine by 8 degrees. Small
// moves across the edges leave out the steps of the glide itself; `used` plays first, then `from` for a
// second, so that the section comes back after use.
TEST(Retro, ToneSectionsSwitchInAndOutWithoutAClick) {
  struct Move {
    double used, from, to;
  };
  const Move moves[] = {{-0.0095, -0.0095, -0.0105}, {-0.0105, -0.0105, -0.0095}, {0.0, 0.0, -0.011},
                        {0.0105, 0.0105, 0.0095},    {0.05, 0.05, 0.0},           {0.5, 0.0, 0.011}};
  for (const Move& move : moves) {
    SCOPED_TRACE(std::to_string(move.used) + ", " + std::to_string(move.from) + " -> " +
                 std::to_string(move.to));
    ParamMap m = clean();
    m["tone"] = move.used;
    auto d = retro_at(48000.0f, m);
    std::vector<float> l = sine({.rate = 48000.0, .hz = 100.0, .amp = 0.5, .frames = 48000}), r = l;
    run(*d, l, r, {.block = 256});
    m["tone"] = move.from;
    d->set_params(m);
    run(*d, l, r, {.block = 256});
    m["tone"] = move.to;
    EXPECT_LT(test::click_ratio(*d, m), 10.0);
  }
}

TEST(Retro, SentValuesSettledPlayAsLoadedOnes) {
  const ParamMap cases[] = {
      {{"tone", 1.0}},
      {{"tone", -1.0}, {"magnetic", 1.0}},
      {{"distort", 1.0}, {"space", 1.0}},
      {{"digital", 1.0}, {"bits", 4.0}, {"rate_hz", 8000.0}},
      {{"wobble", 1.0}, {"mix", 0.5}, {"output_db", -12.0}},
  };
  const ParamMap quiet = {{"noise", 0.0}};
  const test::Stereo in = test::stereo_noise({.frames = 4800, .amp = 0.3});
  for (const ParamMap& changes : cases) {
    SCOPED_TRACE(changes.begin()->first);
    test::Stereo loaded, sent;
    ASSERT_TRUE(test::loaded_and_sent("retro", quiet, changes, in, loaded, sent));
    EXPECT_EQ(sent.l, loaded.l);
    EXPECT_EQ(sent.r, loaded.r);
  }
}

// The largest second difference of a 100 Hz sine's left output over the half second after `changes`,
// against the largest of the steady parts before and after it: a stage switched in or out with its
// states cleared or its delay at once stands out there by hundreds of times.
double change_click(const ParamMap& before, const ParamMap& changes) {
  ParamMap m = before;
  auto d = retro_at(48000.0f, m);
  const size_t at = 24128, frames = 72000;  // near a crest of the sine
  std::vector<float> l = sine({.hz = 100.0, .amp = 0.5, .frames = frames}), r = l;
  for (const auto& [k, v] : changes) m[k] = v;
  run(*d, l, r, {.block = 64}, [&](size_t end) {
    if (end == at) d->set_params(m);
  });
  const double steady = std::max(test::max_second_difference(l, at - 8000, at),
                                 test::max_second_difference(l, frames - 8000, frames));
  return test::max_second_difference(l, at, at + 24000) / steady;
}

// Distortion brought in or out while a tone plays: its oversampler's delay and filters come in and go
// without a click, whichever level moves it.
TEST(Retro, DistortionComesAndGoesWithoutAClick) {
  ParamMap base = clean();
  base["magnitude"] = 1.0;
  for (const char* off : {"noise", "wobble", "space", "magnetic", "digital", "distort"}) base[off] = 0.0;
  ParamMap on = base;
  on["distort"] = 0.5;
  ParamMap quiet = on;
  quiet["magnitude"] = 0.0;
  ParamMap mixed = base;
  mixed["wobble"] = 0.3;
  mixed["space"] = 0.2;
  const struct Case {
    const char* what;
    ParamMap before, changes;
  } cases[] = {
      {"distort 0 -> 0.5", base, {{"distort", 0.5}}},
      {"distort 0 -> 1", base, {{"distort", 1.0}}},
      {"distort 0.5 -> 0", on, {{"distort", 0.0}}},
      {"magnitude 1 -> 0", on, {{"magnitude", 0.0}}},
      {"magnitude 0 -> 1", quiet, {{"magnitude", 1.0}}},
      {"distort 0 -> 0.5 with wobble and space", mixed, {{"distort", 0.5}}},
  };
  for (const Case& c : cases) {
    EXPECT_LT(change_click(c.before, c.changes), 10.0) << c.what;
  }
}

// A module switched off (by its level or by the magnitude) and on again plays `l` in `r`: `off` frames in
// it goes off, `back` frames in on again.
void play_off_and_back(const ParamMap& on, const char* row, std::vector<float>& l, size_t off, size_t back) {
  ParamMap m = on;
  auto d = retro_at(48000.0f, m);
  std::vector<float> r = l;
  run(*d, l, r, {.block = 256}, [&](size_t end) {
    if (end == off || end == back) {
      m[row] = end == off ? 0.0 : on.at(row);
      d->set_params(m);
    }
  });
}

ParamMap modules_off() {
  ParamMap m = clean();
  m["magnitude"] = 1.0;
  for (const char* k : {"noise", "wobble", "distort", "digital", "space", "magnetic"}) m[k] = 0.0;
  return m;
}

// A module that stood still while off holds what played then: back on over silence it must not play it.
TEST(Retro, ModulesBackOnOverSilencePlayNothingOld) {
  const struct Case {
    const char* row;
    ParamMap levels;
  } cases[] = {
      {"space", {{"space", 0.5}}},
      {"magnetic", {{"magnetic", 0.7}}},
      {"digital", {{"digital", 1.0}, {"bits", 6.0}, {"rate_hz", 200.0}}},
      {"magnitude", {{"space", 0.5}, {"magnetic", 0.7}, {"digital", 1.0}, {"rate_hz", 200.0}}},
  };
  const size_t off = 48128, back = 143872, frames = 168000;  // block edges
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ParamMap on = modules_off();
    for (const auto& [k, v] : c.levels) on[k] = v;
    std::vector<float> l = sine({.hz = 110.0, .amp = 0.25, .frames = frames});
    std::fill(l.begin() + 72000, l.end(), 0.0f);
    play_off_and_back(on, c.row, l, off, back);
    EXPECT_LT(test::peak(std::span<const float>(l).subspan(back)), 1e-6f);
  }
}

// Back on over a tone, the room's empty lines fill without a step where their reads first reach the tone.
TEST(Retro, RoomBackOnOverAToneDoesNotClick) {
  for (const double space : {0.5, 1.0}) {
    SCOPED_TRACE(space);
    ParamMap on = modules_off();
    on["space"] = space;
    const size_t back = 72192, frames = 120000;  // a block edge
    std::vector<float> l = sine({.hz = 100.0, .amp = 0.5, .frames = frames});
    play_off_and_back(on, "space", l, 24064, back);
    const double steady = std::max(test::max_second_difference(l, back - 8000, back),
                                   test::max_second_difference(l, frames - 8000, frames));
    EXPECT_LT(test::max_second_difference(l, back, back + 24000) / steady, 4.0);
  }
}

}  // namespace
}  // namespace vq
