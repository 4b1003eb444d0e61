// What freshly built flanger, tremolo and vocoder devices hold, and their set-up calls.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/catalog.h"
#include "engine/dsp/modulation/flanger.h"
#include "engine/dsp/modulation/tremolo.h"
#include "engine/dsp/vocal/vocoder.h"
#include "tests/support/signals.h"

namespace vq {
namespace {

// The state of a smoother before any parameters arrive. While primed is false the next value is
// taken as a jump, not a glide; the coefficient is a starting value that set_sample_rate replaces.
void expect_unprimed(const OnePoleSmoother& p) {
  EXPECT_EQ(p.value, 0.0f);
  EXPECT_EQ(p.target, 0.0f);
  EXPECT_FLOAT_EQ(p.coeff, 0.002f);
  EXPECT_FALSE(p.primed);
}

// The delay lines have no storage until set_sample_rate sizes them, although the tap, its rings
// and the meters exist from construction.
TEST(FlangerConstruction, StartsEmptyAndUnprimed) {
  auto f = flanger_new();
  EXPECT_TRUE(f->delay_left.empty());
  EXPECT_TRUE(f->delay_right.empty());
  ASSERT_NE(f->tap(), nullptr);
  EXPECT_EQ(f->tap()->ring_count(), 2u);
  EXPECT_EQ(f->meters.size(), 2u);
  for (const auto* p : {&f->through_zero_blend, &f->delay_ms, &f->depth, &f->feedback, &f->spread, &f->mix}) {
    expect_unprimed(*p);
  }
  EXPECT_EQ(f->write_pos, 0u);
  EXPECT_FLOAT_EQ(f->sample_rate, 48000.0f);
  EXPECT_FLOAT_EQ(f->rate_hz, 0.25f);
  EXPECT_FLOAT_EQ(f->sync, 0.0f);
  EXPECT_FALSE(f->through_zero);
  EXPECT_EQ(f->latency(), 0u);
}

TEST(FlangerConstruction, PreparationSizesTheLinesForThirtyMilliseconds) {
  struct Case {
    float rate;
    size_t len;
  };
  // Each length is 30 ms of samples plus 4: 48000 * 0.03 = 1440, giving 1444, and 44100 * 0.03 =
  // 1323, giving 1327.
  for (const Case& c : {Case{48000, 1444}, Case{44100, 1327}, Case{96000, 2884}}) {
    auto f = flanger_new();
    f->set_sample_rate(c.rate, 1024);
    EXPECT_EQ(f->delay_left.size(), c.len) << c.rate;
    EXPECT_EQ(f->delay_right.size(), c.len) << c.rate;
    // The coefficient of a one-pole smoother with a 25 ms time constant, 1200 samples at 48 kHz,
    // or about 0.00083.
    EXPECT_NEAR(f->mix.coeff, 1.0 - std::exp(-1.0 / (0.025 * c.rate)), 1e-7) << c.rate;
    EXPECT_FLOAT_EQ(f->tap()->sample_rate(), c.rate);
  }
}

TEST(FlangerConstruction, FirstParametersJumpLaterOnesGlide) {
  auto f = flanger_new();
  f->set_sample_rate(48000.0f, 1024);
  ParamMap p = builtin_default_params("flanger");
  f->set_params(p);
  EXPECT_FLOAT_EQ(f->delay_ms.value, 2.5f);
  EXPECT_FLOAT_EQ(f->depth.value, 0.8f);
  EXPECT_FLOAT_EQ(f->mix.value, 0.5f);
  p["delay_ms"] = 8.0;
  p["spread"] = 90.0;
  p["through_zero"] = 1.0;
  // No audio runs between the two calls, so the second one may move only the targets; the values
  // would start to follow during processing.
  f->set_params(p);
  EXPECT_FLOAT_EQ(f->delay_ms.value, 2.5f);
  EXPECT_FLOAT_EQ(f->delay_ms.target, 8.0f);
  // Degrees are stored as a fraction of a turn: 90 / 360 = 0.25.
  EXPECT_FLOAT_EQ(f->spread.target, 0.25f);
  EXPECT_FLOAT_EQ(f->through_zero_blend.target, 1.0f);
  // The flag switches at once, while the blend that goes with it has only its target moved.
  EXPECT_TRUE(f->through_zero);
}

TEST(TremoloConstruction, StartsAtRestAndTakesItsParameters) {
  auto t = tremolo_new();
  EXPECT_EQ(t->tap()->ring_count(), 2u);
  for (const auto* p : {&t->depth, &t->phase, &t->mix}) expect_unprimed(*p);
  EXPECT_EQ(t->shape, 0u);
  EXPECT_FLOAT_EQ(t->gain_left, 1.0f);
  EXPECT_FLOAT_EQ(t->gain_right, 1.0f);
  EXPECT_FLOAT_EQ(t->rate_hz, 4.0f);
  EXPECT_FLOAT_EQ(t->gain_coeff, 0.01f);
  t->set_sample_rate(48000.0f, 1024);
  // This matches a 15 ms time constant: 1 - exp(-1 / 720) at 48 kHz.
  EXPECT_NEAR(t->depth.coeff, 0.0013879, 1e-6);
  ParamMap p = builtin_default_params("tremolo");
  t->set_params(p);
  EXPECT_FLOAT_EQ(t->depth.value, 0.6f);
  EXPECT_FLOAT_EQ(t->mix.value, 1.0f);
  EXPECT_NEAR(t->gain_coeff, 1.0 - std::exp(-1.0 / (0.002 * 48000.0)), 1e-6);
  p["depth"] = 1.0;
  // The shape is rounded to the nearest index, so 2.6 selects 3.
  p["shape"] = 2.6;
  p["phase"] = 180.0;
  p["smooth_ms"] = 0.0;  // floored at 0.05 ms
  t->set_params(p);
  EXPECT_FLOAT_EQ(t->depth.value, 0.6f);
  EXPECT_FLOAT_EQ(t->depth.target, 1.0f);
  EXPECT_FLOAT_EQ(t->phase.target, 0.5f);
  EXPECT_EQ(t->shape, 3u);
  // The floor of 0.05 ms is 2.4 samples, a coefficient of about 0.34. With a time of zero the
  // exponential would vanish and the coefficient would be 1, no smoothing at all.
  EXPECT_NEAR(t->gain_coeff, 1.0 - std::exp(-1.0 / (0.00005 * 48000.0)), 1e-6);
}

// Unlike the flanger, whose lines stay empty until set_sample_rate, the vocoder is usable straight
// from vocoder_new, with its tracker, filters and bands already designed.
TEST(VocoderConstruction, NewVocoderIsPreparedForFortyEightKilohertz) {
  auto v = vocoder_new();
  ASSERT_NE(v->tap(), nullptr);
  EXPECT_EQ(v->tap()->ring_count(), 2u);
  EXPECT_EQ(v->tap()->ring(0).len, 8192u);
  EXPECT_FLOAT_EQ(v->tap()->meter_rate(), 50.0f);
  EXPECT_FLOAT_EQ(v->tap()->sample_rate(), 48000.0f);
  // The tracker works at 48000 / 4 = 12000 Hz, so lags of 12 to 185 samples cover pitches from
  // 1000 Hz down to about 65 Hz.
  EXPECT_EQ(v->tracker.decimation, 4u);
  EXPECT_EQ(v->tracker.lag_min, 12u);
  EXPECT_EQ(v->tracker.lag_max, 185u);
  // 60 blocks of 16 samples make 960 samples, which is the 50 Hz meter rate at 48 kHz.
  EXPECT_EQ(v->blocks_per_frame, 60u);
  EXPECT_EQ(v->band_count, 20u);
  EXPECT_EQ(v->designed_bands, 20u);
  EXPECT_FLOAT_EQ(v->designed_formant, 0.0f);
  EXPECT_GE(v->makeup, 0.25f);
  EXPECT_LE(v->makeup, 8.0f);
  EXPECT_NE(v->allpass_left[0].b0, 1.0f);  // designed, no longer a pass-through
  // The numerator of a second-order all-pass mirrors its denominator, whose leading coefficient is
  // normalised to 1, so b2 is 1 for any design.
  EXPECT_FLOAT_EQ(v->allpass_left[0].b2, 1.0f);
  EXPECT_NE(v->consonant_hp.b0, 1.0f);
  // Band design: coefficients in every band in use, unused slots untouched; low bands centred, higher
  // ones alternate.
  for (uint64_t i = 0; i < 20; ++i) EXPECT_GT(v->bands[i].an_b0, 0.0f) << i;
  EXPECT_EQ(v->bands[20].an_b0, 0.0f);
  EXPECT_FLOAT_EQ(v->bands[0].gain_left, 1.0f);
  EXPECT_GT(v->bands[18].gain_left, 1.0f);  // even bands lean left
  EXPECT_LT(v->bands[18].gain_right, 1.0f);
  EXPECT_LT(v->bands[19].gain_left, 1.0f);  // odd ones right
  EXPECT_FLOAT_EQ(v->bands[31].gain_left, 1.0f);
  // 255 marks a voice that holds no MIDI key; real note numbers end at 127.
  EXPECT_EQ(v->voices[3].midi_note, 255);
  EXPECT_FLOAT_EQ(v->voices[3].pitch, 48.0f);
  EXPECT_FLOAT_EQ(v->voices[7].phases[4], 0.2869743f);
  EXPECT_EQ(v->noise_state, 625341585u);
  EXPECT_FLOAT_EQ(v->last_snapped, 48.0f);
  EXPECT_FLOAT_EQ(v->dither, 1e-18f);
}

TEST(VocoderConstruction, TwoNewVocodersStartIdentically) {
  auto a = vocoder_new();
  auto b = vocoder_new();
  // The starting phases differ from zero but are fixed, so equal input can give equal output from
  // separate instances. A generator shared between instances would break this.
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(a->voices[k].phases, b->voices[k].phases);
  EXPECT_EQ(a->noise_state, b->noise_state);
}

TEST(VocoderConstruction, SettingsAreTheCatalogDefaults) {
  auto fresh = vocoder_new();
  auto v = vocoder_new();
  ParamMap p = builtin_default_params("vocoder");
  // With project key -1 and project scale 2 the scale mask must equal that of a vocoder that has
  // received no parameter map.
  p["_pkey"] = -1.0;
  p["_pscale"] = 2.0;
  vocoder_set_params(*v, p);
  const VocoderSettings& a = fresh->settings;
  const VocoderSettings& b = v->settings;
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.chord, b.chord);
  EXPECT_EQ(a.wave, b.wave);
  EXPECT_EQ(a.bands, b.bands);
  EXPECT_EQ(a.root, b.root);
  EXPECT_EQ(a.scale_mask, b.scale_mask);
  EXPECT_FLOAT_EQ(a.low_hz, b.low_hz);
  EXPECT_FLOAT_EQ(a.high_hz, b.high_hz);
  EXPECT_FLOAT_EQ(a.clarity, b.clarity);
  EXPECT_FLOAT_EQ(a.gate_db, b.gate_db);
  EXPECT_FLOAT_EQ(a.width, b.width);
  EXPECT_FLOAT_EQ(a.output_gain, b.output_gain);
  EXPECT_EQ(a.sidechain, 0u);
}

TEST(VocoderConstruction, ParametersAreClampedAndFollowTheProjectKey) {
  auto v = vocoder_new();
  ParamMap p = builtin_default_params("vocoder");
  p["bands"] = 40.0;
  p["notes"] = -3.0;
  p["octave"] = 7.0;
  // Far beyond the 32-bit range, where a plain cast to int32_t would be undefined; the root
  // saturates at the largest value.
  p["root"] = 1e12;
  p["attack_ms"] = 0.0;
  p["_pkey"] = 14.0;  // D, taken modulo 12
  vocoder_set_params(*v, p);
  EXPECT_EQ(v->settings.bands, 32u);
  EXPECT_EQ(v->settings.notes, 0u);
  EXPECT_EQ(v->settings.octave, 2);
  EXPECT_EQ(v->settings.root, 2147483647);
  EXPECT_FLOAT_EQ(v->settings.attack_ms, 0.5f);
  EXPECT_EQ(v->settings.key, 2u);
  // No _pscale: chromatic.
  for (uint8_t m : v->settings.scale_mask) EXPECT_EQ(m, 1);
  p["_pscale"] = 1.0;  // D minor
  vocoder_set_params(*v, p);
  // The mask is indexed by pitch class with C at 0, not by distance from the key, so D minor has
  // its B flat at index 10.
  const std::array<uint8_t, 12> d_minor = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0};  // D E F G A Bb C
  EXPECT_EQ(v->settings.scale_mask, d_minor);
  // The project key and scale are still in the map, but with following off the device's own key
  // and scale decide.
  p["follow_project"] = 0.0;
  p["key"] = 7.0;
  p["scale"] = 0.0;
  vocoder_set_params(*v, p);
  const std::array<uint8_t, 12> g_major = {1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1};
  EXPECT_EQ(v->settings.scale_mask, g_major);
  // A band-count change waits for the audio path's fade; the design keeps 20 bands until then.
  EXPECT_EQ(v->band_count, 20u);
}

TEST(VocoderConstruction, PreparationFollowsTheRate) {
  auto v = vocoder_new();
  v->set_sample_rate(44100.0f, 1024);
  // 44100 / 50 is 882 samples, or 55.125 blocks of 16, taken as 55. The real meter rate is
  // therefore 44100 / 880, about 50.11 Hz.
  EXPECT_EQ(v->blocks_per_frame, 55u);
  EXPECT_FLOAT_EQ(v->tap()->meter_rate(), 44100.0f / 880.0f);
  EXPECT_EQ(v->tracker.lag_max, 170u);
  v->set_sample_rate(96000.0f, 1024);
  // Decimation doubles with the rate, so the tracker still runs at 12000 Hz.
  EXPECT_EQ(v->tracker.decimation, 8u);
  EXPECT_EQ(v->blocks_per_frame, 120u);
}

}  // namespace
}  // namespace vq
