// The vocoder through the Device interface: silence, band layout, carrier source, gate, freeze, the
// band-count fade and what its pitch tracker hears.
#include "engine/dsp/vocal/vocoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/tap.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

using test::Stereo;

std::unique_ptr<Device> vocoder_at(float rate, const ParamMap& p) {
  auto d = make_vocoder_device();
  d->set_sample_rate(rate, 1024);
  d->set_params(p);
  return d;
}

std::array<float, 32> newest_frame(const Tap& tap, size_t ring) {
  std::array<float, 32> f{};
  tap.ring(ring).read_newest(f);
  return f;
}

TEST(Vocoder, SilenceInGivesSilenceOutAndZeroFrames) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto d = vocoder_at(rate, builtin_default_params("vocoder"));
    Stereo s(static_cast<size_t>(rate));
    test::run(*d, s, {.block = 301});
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s.l[i], 0.0f) << i;
    EXPECT_EQ(s.l, s.r);
    EXPECT_EQ(d->tap()->slot(1), 0.0f);
    EXPECT_EQ(d->tap()->slot(7), 0.0f);
    const Tap& tap = *d->tap();
    EXPECT_GE(tap.ring(0).pos.load(), 32u * 49u);  // one frame per 20 ms
    std::vector<float> tail(32 * 10);
    tap.ring(0).read_newest(tail);
    for (float v : tail) EXPECT_EQ(v, 0.0f);
  }
}

struct Span {
  float rate;
  double bands, low, high;
  double top;  // the top of the band range the design must use
};

class VocoderBands : public ::testing::TestWithParam<Span> {};

TEST_P(VocoderBands, EachBandAnswersAtItsOwnCentre) {
  const Span c = GetParam();
  const auto n = static_cast<size_t>(c.bands);
  const double ratio = c.top / c.low;
  for (size_t i : {size_t{0}, n / 2, n - 1}) {
    auto d = vocoder_at(
        c.rate, test::params_with("vocoder", {{"bands", c.bands}, {"low_hz", c.low}, {"high_hz", c.high}}));
    const double f = c.low * std::pow(ratio, (static_cast<double>(i) + 0.5) / static_cast<double>(n));
    Stereo s =
        test::stereo_sine({.rate = c.rate, .hz = f, .amp = 0.3f, .frames = static_cast<size_t>(c.rate / 2)});
    test::run(*d, s, {.block = 257});
    const std::array<float, 32> env = newest_frame(*d->tap(), 0);
    size_t best = 0;
    for (size_t k = 0; k < 32; ++k) {
      if (env[k] > env[best]) best = k;
    }
    EXPECT_EQ(best, i) << f << " Hz at " << c.rate;
    for (size_t k = n; k < 32; ++k) EXPECT_EQ(env[k], 0.0f);
    EXPECT_EQ(d->tap()->slot(0), static_cast<float>(n));
    // Band-pass sections of 0 dB peak gain: a centred sine's envelope lies between its mean and its peak.
    EXPECT_GT(env[i], 0.3f * 2.0f / 3.14159265f * 0.9f) << i;
    EXPECT_LT(env[i], 0.3f * 1.02f) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, VocoderBands,
                         ::testing::Values(Span{44100.0f, 32, 90, 16000, 16000},
                                           Span{48000.0f, 8, 90, 9000, 9000},
                                           Span{96000.0f, 20, 200, 16000, 16000},
                                           Span{22050.0f, 12, 100, 16000, 9922.5},
                                           Span{48000.0f, 16, 500, 2000, 2000}));

// Runs a tone through the vocoder with the given sidechain per block (empty: none).
float run_with_carrier(Device& d, const Stereo& voice, const Stereo* side, size_t block,
                       size_t side_shortfall = 0) {
  Stereo s = voice;
  for (size_t i = 0; i < s.size(); i += block) {
    const size_t n = std::min(block, s.size() - i);
    ProcessContext ctx;
    if (side != nullptr) {
      ctx.sidechain_left = std::span<const float>(side->l.data() + i, n - std::min(n, side_shortfall));
      ctx.sidechain_right = std::span<const float>(side->r.data() + i, n - std::min(n, side_shortfall));
    }
    d.process(std::span<float>(s.l.data() + i, n), std::span<float>(s.r.data() + i, n), ctx);
  }
  return test::rms(s.l, s.size() / 2, s.size());
}

TEST(Vocoder, SidechainCarrierSpeaksOnlyWhenTheHostDeliversAudio) {
  const float rate = 48000.0f;
  const Stereo voice = test::voiced({.rate = rate, .hz = 220.0, .amp = 0.3f, .frames = 24000});
  const Stereo silent(24000);
  const Stereo pad = test::stereo_noise({.frames = 24000, .amp = 0.5f, .seed = 5});
  // No noise and no consonants, so a silent carrier leaves nothing to shape.
  auto p = [](double carrier) {
    return test::params_with("vocoder",
                             {{"carrier", carrier}, {"noise", 0.0}, {"consonants", 0.0}, {"notes", 1.0}});
  };
  struct Case {
    const char* name;
    double carrier;
    const Stereo* side;
    size_t shortfall;
    float slot8;
    bool speaks;
  };
  const Case cases[] = {
      {"sidechain chosen, nothing routed: the synth", 1.0, nullptr, 0, 0.0f, true},
      {"sidechain chosen, silent carrier audio", 1.0, &silent, 0, 1.0f, false},
      {"sidechain chosen, noise carrier", 1.0, &pad, 0, 1.0f, true},
      {"synth chosen, silent carrier audio ignored", 0.0, &silent, 0, 0.0f, true},
      {"sidechain chosen, buffers shorter than the block: the synth", 1.0, &silent, 5, 0.0f, true},
  };
  for (const Case& c : cases) {
    auto d = vocoder_at(rate, p(c.carrier));
    const float out = run_with_carrier(*d, voice, c.side, 199, c.shortfall);
    EXPECT_EQ(d->tap()->slot(8), c.slot8) << c.name;
    if (c.speaks) {
      EXPECT_GT(out, 0.01f) << c.name;
    } else {
      EXPECT_LT(out, 1e-5f) << c.name;
    }
  }
}

TEST(Vocoder, GateShutsTheOutputWhenTheVoiceStops) {
  for (float rate : {44100.0f, 96000.0f}) {
    auto d = vocoder_at(rate, test::params_with("vocoder", {{"notes", 1.0}}));
    const size_t half = static_cast<size_t>(rate / 2);
    Stereo s = test::voiced({.rate = rate, .hz = 200.0, .amp = 0.3f, .frames = 2 * half});
    std::fill(s.l.begin() + half, s.l.end(), 0.0f);
    std::fill(s.r.begin() + half, s.r.end(), 0.0f);
    test::run(*d, s, {.block = 413});
    const float on = test::rms(s.l, half / 2, half);
    EXPECT_GT(on, 0.01f);
    const size_t late = half + static_cast<size_t>(0.35 * rate);
    EXPECT_LT(test::rms(s.l, late, 2 * half), 1e-3f * on);
    EXPECT_LT(d->tap()->slot(7), 0.02f);
  }
}

TEST(Vocoder, FreezeHoldsTheVowelOnTheCarrier) {
  const float rate = 48000.0f;
  ParamMap p = test::params_with("vocoder", {{"notes", 1.0}});
  auto d = vocoder_at(rate, p);
  Stereo a = test::voiced({.rate = rate, .hz = 200.0, .amp = 0.3f, .frames = 24000});
  test::run(*d, a, {.block = 480});
  const float on = test::rms(a.l, 12000, 24000);
  p["freeze"] = 1.0;
  d->set_params(p);
  Stereo b(24000);
  test::run(*d, b, {.block = 480});
  EXPECT_GT(test::rms(b.l, 12000, 24000), 0.3f * on);
  p["freeze"] = 0.0;
  d->set_params(p);
  Stereo c(24000);
  test::run(*d, c, {.block = 480});
  EXPECT_LT(test::rms(c.l, 16000, 24000), 1e-3f * on);
}

TEST(Vocoder, BandCountChangeFadesOutAndBackIn) {
  const float rate = 48000.0f;
  ParamMap p = test::params_with("vocoder", {{"notes", 1.0}});
  auto d = vocoder_at(rate, p);
  Stereo a = test::voiced({.rate = rate, .hz = 200.0, .amp = 0.3f, .frames = 24000});
  test::run(*d, a, {.block = 480});
  const float before = test::rms(a.l, 12000, 24000);
  p["bands"] = 12.0;
  d->set_params(p);
  Stereo b = test::voiced({.rate = rate, .hz = 200.0, .amp = 0.3f, .frames = 9600});
  test::run(*d, b, {.block = 480});
  EXPECT_EQ(d->tap()->slot(0), 12.0f);
  double quietest = 1e9;
  for (size_t i = 0; i + 16 < 960; i += 8) quietest = std::min(quietest, test::rms(b.l, i, i + 16));
  EXPECT_LT(quietest, 0.05f * before);
  EXPECT_GT(test::rms(b.l, 4800, 9600), 0.3f * before);
  EXPECT_TRUE(test::all_finite(b));
}

// A formant glide redesigns the bands every control step; while a band-count change waits for its fade,
// that redesign must not swap the new layout in under the old layout's filter states.
TEST(Vocoder, AFormantGlideDuringABandCountChangeKeepsTheLevel) {
  const float rate = 48000.0f;
  ParamMap p = test::params_with("vocoder", {{"notes", 1.0}});
  auto d = vocoder_at(rate, p);
  Stereo a = test::voiced({.rate = rate, .hz = 200.0, .amp = 0.3f, .frames = 24000});
  test::run(*d, a, {.block = 480});
  float before = 0.0f;
  for (size_t i = 12000; i < 24000; ++i) before = std::max(before, std::fabs(a.l[i]));
  p["bands"] = 8.0;
  p["low_hz"] = 50.0;
  p["formant"] = -12.0;
  d->set_params(p);
  Stereo b = test::voiced({.rate = rate, .hz = 200.0, .amp = 0.3f, .frames = 24000});
  test::run(*d, b, {.block = 480});
  EXPECT_EQ(d->tap()->slot(0), 8.0f);
  float after = 0.0f;
  for (size_t i = 0; i < b.l.size(); ++i) after = std::max({after, std::fabs(b.l[i]), std::fabs(b.r[i])});
  EXPECT_LT(after, 4.0f * before);
  // Swapped in, the new layout speaks at about the old level.
  EXPECT_GT(test::rms(b.l, 12000, 24000), 0.5 * test::rms(a.l, 12000, 24000));
}

// A knob click on a value that redesigns the band filters, while a voice plays: the output may move
// between the levels the two settings have held still, but not ring far over them (one redesign across a
// wide move once read the narrow bands' filter states through the wide ones, some 40 dB over the signal).
TEST(Vocoder, AJumpOfTheBandRangeOrSharpnessStaysNearTheHeldLevels) {
  struct Case {
    const char* name;
    float rate;
    double bands;
    double from, to;
    bool by_index;  // through set_param (the plug-in's path) rather than a whole map
  };
  const Case cases[] = {
      {"sharpness", 48000.0f, 20, 1.0, 0.0, false},     {"sharpness", 48000.0f, 20, 1.0, 0.5, true},
      {"sharpness", 44100.0f, 32, 0.0, 1.0, false},     {"sharpness", 96000.0f, 8, 1.0, 0.0, true},
      {"low_hz", 48000.0f, 20, 50.0, 500.0, false},     {"low_hz", 44100.0f, 12, 200.0, 500.0, true},
      {"high_hz", 48000.0f, 20, 2000.0, 16000.0, true}, {"high_hz", 96000.0f, 32, 16000.0, 2000.0, false},
  };
  const DeviceSpec* spec = builtin_spec("vocoder");
  ASSERT_NE(spec, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.from) + " -> " + std::to_string(c.to) + " at " +
                 std::to_string(c.rate));
    size_t index = spec->params.size();
    for (size_t i = 0; i < spec->params.size(); ++i)
      if (spec->params[i].name == c.name) index = i;
    ASSERT_LT(index, spec->params.size());
    auto at = [&](double value) {
      return test::params_with("vocoder", {{"bands", c.bands}, {std::string(c.name), value}});
    };
    const size_t half = static_cast<size_t>(c.rate / 2);
    auto sung = [&] { return test::voiced({.rate = c.rate, .hz = 220.0, .amp = 0.5f, .frames = half}); };
    // Held at either value for the whole second, and moved from one to the other halfway through.
    float held = 0.0f;
    for (double value : {c.from, c.to}) {
      auto d = vocoder_at(c.rate, at(value));
      Stereo a = sung(), b = sung();
      test::run(*d, a, {.block = 256});
      test::run(*d, b, {.block = 256});
      held = std::max({held, test::peak(b.l), test::peak(b.r)});
    }
    auto d = vocoder_at(c.rate, at(c.from));
    Stereo a = sung(), b = sung();
    test::run(*d, a, {.block = 256});
    if (c.by_index) {
      ASSERT_TRUE(d->set_param(index, c.to));
    } else {
      d->set_params(at(c.to));
    }
    test::run(*d, b, {.block = 256});
    ASSERT_GT(held, 0.1f);
    EXPECT_TRUE(test::all_finite(b));
    EXPECT_LT(std::max(test::peak(b.l), test::peak(b.r)), 1.5f * held);
  }
}

// Before any audio (and after a reset) the bands have no states to ring, so a range given then is
// designed at once, as a fixed render needs; once they have sounded it glides and lands on the setting
// exactly, where the redesigns stop.
TEST(Vocoder, TheRangeIsTakenAtOnceBeforeAudioAndGlidesOntoItAfter) {
  std::unique_ptr<Vocoder> v = vocoder_new();
  v->set_sample_rate(44100.0f, 1024);
  ParamMap p = test::params_with(
      "vocoder", {{"low_hz", 500.0}, {"high_hz", 16000.0}, {"sharpness", 0.0}, {"formant", -12.0}});
  v->set_params(p);
  EXPECT_EQ(v->designed_low, 500.0f);
  EXPECT_EQ(v->designed_high, 16000.0f);
  EXPECT_EQ(v->designed_sharpness, 0.0f);
  // The formant too: it swept there from 0 st over the first 200 ms of a loaded project.
  EXPECT_EQ(v->designed_formant, -12.0f);
  Stereo s = test::voiced({.rate = 44100.0f, .hz = 220.0, .amp = 0.5f, .frames = 4410});
  test::run(*v, s, {.block = 441});

  p["low_hz"] = 50.0;
  p["high_hz"] = 2000.0;
  p["sharpness"] = 1.0;
  v->set_params(p);
  Stereo step(16);
  test::run(*v, step, {.block = 16});
  EXPECT_GT(v->designed_low, 50.0f);
  EXPECT_LT(v->designed_low, 500.0f);
  EXPECT_GT(v->designed_high, 2000.0f);
  EXPECT_LT(v->designed_high, 16000.0f);
  EXPECT_GT(v->designed_sharpness, 0.0f);
  EXPECT_LT(v->designed_sharpness, 1.0f);
  Stereo rest(22050);
  test::run(*v, rest, {.block = 441});
  EXPECT_EQ(v->designed_low, 50.0f);
  EXPECT_EQ(v->designed_high, 2000.0f);
  EXPECT_EQ(v->designed_sharpness, 1.0f);

  v->reset();
  p["low_hz"] = 300.0;
  v->set_params(p);
  EXPECT_EQ(v->designed_low, 300.0f);
}

TEST(Vocoder, MixZeroPassesTheDryVoiceAtTheOutputLevel) {
  auto d = vocoder_at(48000.0f, test::params_with("vocoder", {{"mix", 0.0}, {"output_db", -6.0}}));
  Stereo s = test::stereo_noise({.frames = 9600, .amp = 0.5f, .seed = 8});
  const Stereo in = s;
  test::run(*d, s, {.block = 333});
  // The mix and the level glide over 15 ms from the values the device was built with.
  const float g = std::pow(10.0f, -6.0f / 20.0f);
  for (size_t i = 4800; i < s.size(); ++i)
    ASSERT_NEAR(s.l[i], in.l[i] * g, 1e-4f * std::fabs(in.l[i]) + 1e-7f) << i;
}

// Rows moved by index within one block, in order, against the map with them all moved given once: a
// redesign a row implies must see the block's later rows too (a band count that holds it back), and one
// after a formant glide must start from where the glide stopped.
TEST(Vocoder, SetParamWithinABlockLandsWhereTheChangedMapDoes) {
  struct Move {
    std::string_view name;
    double value;
  };
  struct Case {
    const char* what;
    std::vector<Move> before;  // applied by map to both, then 0.2 s of signal
    std::vector<Move> moves;   // one block's changes
  };
  const Case cases[] = {
      {"attack, then a band count", {}, {{"attack_ms", 40.0}, {"bands", 12.0}}},
      {"a band count, then the release", {}, {{"bands", 28.0}, {"release_ms", 700.0}}},
      {"a band count moved away and back", {}, {{"bands", 9.0}, {"tilt_db", 6.0}, {"bands", 20.0}}},
      {"the mix after a formant glide", {{"formant", 0.37}}, {{"mix", 0.6}}},
      {"the width during a formant glide", {{"formant", -11.0}}, {{"width", 0.9}, {"sharpness", 0.8}}},
  };
  const DeviceSpec* spec = builtin_spec("vocoder");
  ASSERT_NE(spec, nullptr);
  auto index_of = [spec](std::string_view name) {
    for (size_t i = 0; i < spec->params.size(); ++i)
      if (spec->params[i].name == name) return i;
    ADD_FAILURE() << name;
    return size_t{0};
  };
  for (const float rate : {48000.0f, 96000.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(rate));
      ParamMap p = test::params_with("vocoder", {{"notes", 1.0}});
      for (const Move& m : c.before) p[std::string(m.name)] = m.value;
      auto by_index = vocoder_at(rate, p);
      auto by_map = vocoder_at(rate, p);
      const size_t n = static_cast<size_t>(rate * 0.2f);
      Stereo a = test::voiced({.rate = rate, .hz = 180.0, .amp = 0.3f, .frames = n}), b = a;
      test::run(*by_index, a, {.block = 480});
      test::run(*by_map, b, {.block = 480});
      for (const Move& m : c.moves) {
        p[std::string(m.name)] = m.value;
        EXPECT_TRUE(by_index->set_param(index_of(m.name), m.value)) << m.name;
      }
      by_map->set_params(p);
      Stereo x = test::voiced({.rate = rate, .hz = 180.0, .amp = 0.3f, .frames = n}), y = x;
      test::run(*by_index, x, {.block = 480});
      test::run(*by_map, y, {.block = 480});
      EXPECT_EQ(x.l, y.l);
      EXPECT_EQ(x.r, y.r);
    }
  }
}

// A value a host sends at the first frame, settled, plays from the first sample as the same value loaded
// with the device: the output level and the mix do not glide in from the values it was built with.
TEST(Vocoder, AValueSettledAtTheFirstFramePlaysAsALoadedOne) {
  const std::pair<std::string_view, double> cases[] = {
      {"output_db", -24.0}, {"output_db", 12.0}, {"mix", 0.0}, {"mix", 0.5}};
  // A chord, so that the bands sound.
  const ParamMap base = {{"notes", 1.0}};
  const Stereo in = test::voiced({.rate = 48000.0f, .hz = 180.0, .amp = 0.3f, .frames = 4800});
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
    Stereo loaded, sent;
    ASSERT_TRUE(test::loaded_and_sent("vocoder", base, {{std::string(name), value}}, in, loaded, sent));
    ASSERT_GT(test::rms(loaded.l, 2400, 4800), 1e-3f);
    EXPECT_EQ(sent.l, loaded.l);
    EXPECT_EQ(sent.r, loaded.r);
  }
}

// The vocoder runs its pitch tracker's input filter beside its own consonant filters: the tracker must
// hear exactly what one fed the vocoder's mono input (dithered, the dither's sign flipping every frame)
// one sample at a time would, in either build, or the followed notes drift from the sung ones.
TEST(Vocoder, ItsPitchTrackerHearsWhatOneOfItsOwnWould) {
  for (const Isa isa : {Isa::avx2_fma, Isa::baseline}) {
    SCOPED_TRACE(static_cast<int>(isa));
    ScopedIsaLimit limit(isa);
    for (const float rate : {44100.0f, 48000.0f}) {
      SCOPED_TRACE(rate);
      std::unique_ptr<Vocoder> v = vocoder_new();
      v->set_sample_rate(rate, 1024);
      v->set_params(builtin_default_params("vocoder"));
      PitchTracker own = pitch_tracker_new();
      pitch_tracker_set_rate(own, rate);
      pitch_tracker_set_range(own, 65.0f, 1000.0f);

      Stereo s = test::voiced({.rate = rate, .hz = 196.0, .amp = 0.5f, .frames = static_cast<size_t>(rate)});
      float dither = v->dither;
      size_t analyses = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        analyses += pitch_tracker_push(own, (s.l[i] + s.r[i]) * 0.5f - dither) ? 1 : 0;
        dither = -dither;
      }
      static constexpr size_t kSizes[] = {37, 512, 16, 100};
      test::run(*v, s, {.sizes = kSizes});

      ASSERT_GT(analyses, 100u);
      EXPECT_TRUE(own.voiced);  // the tone was found, so the rings below carry it
      EXPECT_EQ(v->tracker.write_count, own.write_count);
      EXPECT_EQ(v->tracker.ring, own.ring);
      EXPECT_EQ(v->tracker.anti_alias.s1, own.anti_alias.s1);
      EXPECT_EQ(v->tracker.anti_alias.s2, own.anti_alias.s2);
      EXPECT_EQ(v->tracker.period, own.period);
      EXPECT_EQ(v->tracker.voiced, own.voiced);
    }
  }
}

}  // namespace
}  // namespace vq
