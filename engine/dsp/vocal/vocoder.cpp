// The vocoder's construction, preparation, band design, parameter reading and reset.
#include "engine/dsp/vocal/vocoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <tuple>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/vocal/tune.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Start phases in cycles, one row per carrier voice and one column per saw. vocoder_new indexes
// the rows by voice, so there must be at least as many rows as voices.
constexpr float kSawPhases[8][5] = {
    {0.2609991f, 0.9107361f, 0.2484289f, 0.3776276f, 0.8343719f},
    {0.0860199f, 0.5867326f, 0.2773600f, 0.8775815f, 0.7350222f},
    {0.0775391f, 0.1814129f, 0.5296542f, 0.9882000f, 0.9298534f},
    {0.5391464f, 0.9646690f, 0.9922498f, 0.8508984f, 0.0091836f},
    {0.5986065f, 0.8178828f, 0.6909524f, 0.8110338f, 0.2542047f},
    {0.3217030f, 0.9915051f, 0.3198802f, 0.9869475f, 0.1028107f},
    {0.2648602f, 0.6701571f, 0.5253118f, 0.9447583f, 0.0833073f},
    {0.3835396f, 0.5283964f, 0.3834824f, 0.3059900f, 0.2869743f},
};

constexpr std::array<std::string_view, 28> kRows = {
    "carrier",        "notes",   "chord",   "root",      "octave",  "snap",       "glide_ms",
    "follow_project", "key",     "scale",   "wave",      "detune",  "noise",      "bands",
    "low_hz",         "high_hz", "formant", "sharpness", "clarity", "consonants", "attack_ms",
    "release_ms",     "freeze",  "gate_db", "tilt_db",   "width",   "mix",        "output_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// The bound value narrowed to single precision (a missing name has read as the row's default).
float value(const ParamBinding& p, size_t index) { return static_cast<float>(p[index]); }

// A count or choice: rounded half away from zero; negative or NaN gives 0; at most `hi`.
uint64_t choice(const ParamBinding& p, size_t index, uint64_t hi) {
  const float v = value(p, index);
  if (!(v > 0.0f)) return 0;
  // The cap comes after rounding, so with `hi` 5 a value of 7.6 becomes 8 and then 5.
  return std::min<uint64_t>(round_saturate<uint64_t>(v), hi);
}

float clamped(const ParamBinding& p, size_t index, float fallback, float lo, float hi) {
  const float v = value(p, index);
  // NaN needs its own test because std::clamp would hand it back unchanged; infinities land on the
  // nearer limit.
  return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

float at_least(const ParamBinding& p, size_t index, float fallback, float lo) {
  const float v = value(p, index);
  return std::isnan(v) ? fallback : std::max(v, lo);
}

// Second-order low-pass or high-pass with a Q of about 0.707. `f` must lie below half the rate,
// which vocoder_prepare sees to.
void design_rbj_pass(BiquadCoeffs& c, double rate, double f, bool high) {
  const double w = 2.0 * kPi * f / rate;
  const double alpha = std::sin(w) / 1.414;
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  const double k = high ? (1.0 + cw) : (1.0 - cw);
  c.b0 = static_cast<float>(0.5 * k / a0);
  c.b1 = static_cast<float>((high ? -k : k) / a0);
  c.b2 = c.b0;
  c.a1 = static_cast<float>(-2.0 * cw / a0);
  c.a2 = static_cast<float>((1.0 - alpha) / a0);
}

// The numerator is the denominator reversed (b0 = a2, b1 = a1, b2 = 1), so the magnitude is 1 at
// every frequency and only the phase turns around `f`.
void design_allpass(BiquadCoeffs& c, double rate, double f, double q) {
  const double w = 2.0 * kPi * f / rate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double a0 = 1.0 + alpha;
  c.b0 = static_cast<float>((1.0 - alpha) / a0);
  c.a2 = c.b0;
  c.b1 = static_cast<float>(-2.0 * std::cos(w) / a0);
  c.a1 = c.b1;
  c.b2 = 1.0f;
}

// RBJ constant 0 dB peak band-pass: b0 (b1 = 0, b2 = -b0), a1, a2.
void design_band(float& b0, float& a1, float& a2, double rate, double f, double q) {
  // The formant ratio can carry a carrier band past half the rate; the clamp keeps sin(w) positive
  // and the filter stable there.
  const double w = 2.0 * kPi * std::clamp(f, 10.0, 0.49 * rate) / rate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double a0 = 1.0 + alpha;
  b0 = static_cast<float>(alpha / a0);
  a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
  a2 = static_cast<float>((1.0 - alpha) / a0);
}

// The three sections' common gain.
float cube(float b0) {
  // Each section's numerator is b0 * (1 - z^-2), so the three b0 factors can be taken out and
  // applied as one multiplication.
  const double b = b0;
  return static_cast<float>(b * b * b);
}

// The range's glide rates: sharpness per second, and octaves per second for low and high.
constexpr double kSharpnessRate = 5.0;
constexpr double kOctaveRate = 20.0;

// At most `step` from `live` toward `target`, landing on it exactly.
float toward(float live, float target, double step) {
  const double d = static_cast<double>(target) - live;
  return std::fabs(d) <= step ? target : static_cast<float>(live + std::copysign(step, d));
}

// At most `octaves` from `live` toward `target` on a log scale, landing on it exactly.
float toward_ratio(float live, float target, double octaves) {
  // Skips the logarithm once the value has arrived.
  if (live == target) return target;
  const double d = std::log2(static_cast<double>(target) / live);
  return std::fabs(d) <= octaves ? target : static_cast<float>(live * std::exp2(std::copysign(octaves, d)));
}

}  // namespace

// Moves the live range one step toward the settings. It designs nothing: the filters follow at the
// next vocoder_design_bands, which reads the live values.
void vocoder_glide_range(Vocoder& v) {
  const VocoderSettings& s = v.settings;
  const double seconds = 16.0 / v.sample_rate;  // one control step
  v.live_low = toward_ratio(v.live_low, s.low_hz, kOctaveRate * seconds);
  v.live_high = toward_ratio(v.live_high, s.high_hz, kOctaveRate * seconds);
  v.live_sharpness = toward(v.live_sharpness, s.sharpness, kSharpnessRate * seconds);
}

void vocoder_jump_range(Vocoder& v) {
  v.live_low = v.settings.low_hz;
  v.live_high = v.settings.high_hz;
  v.live_sharpness = v.settings.sharpness;
  v.live_formant = v.settings.formant;  // bands with no states to ring move at once: no sweep from 0 st
}

// Band filter states, envelopes and peaks to zero (coefficients and gains stay).
void vocoder_clear_bands(Vocoder& v) {
  VocoderLanes& L = v.lanes;
  const VocoderLane zero = {};
  for (int g = 0; g < VocoderLanes::kGroups; ++g) {
    for (int k = 0; k < 3; ++k) {
      L.an_s1[k][g] = L.an_s2[k][g] = zero;
      L.ca_s1[k][g] = L.ca_s2[k][g] = zero;
    }
    L.voice_env[g] = L.carrier_env[g] = L.peak[g] = zero;
  }
}

Vocoder::Vocoder() : MeteredDevice(Tap::make(2, 8192)), bound("vocoder", kRows) {}

std::unique_ptr<Vocoder> vocoder_new() {
  // The tracker must exist before vocoder_prepare sets its rate and range. The saw phases are set
  // only here; vocoder_reset leaves them running.
  auto v = std::make_unique<Vocoder>();
  v->tracker = pitch_tracker_new();
  for (size_t k = 0; k < v->voices.size(); ++k) {
    for (int s = 0; s < 5; ++s) v->voices[k].phases[s] = kSawPhases[k][s];
  }
  vocoder_prepare(*v, 48000.0f);
  return v;
}

void vocoder_prepare(Vocoder& v, float sample_rate) {
  v.sample_rate = sample_rate;
  const double sr = sample_rate;
  pitch_tracker_set_rate(v.tracker, sample_rate);
  pitch_tracker_set_range(v.tracker, 65.0f, 1000.0f);
  // The high and low splits for consonant detection, with corners held below half the rate for low
  // sample rates.
  design_rbj_pass(v.consonant_hp, sr, std::min(4500.0, 0.49 * sr), true);
  design_rbj_pass(v.consonant_lp, sr, std::min(1200.0, 0.49 * sr), false);
  constexpr double kFreq[5] = {240.0, 610.0, 1500.0, 3300.0, 6400.0};
  constexpr double kQ[5] = {0.9, 1.1, 1.3, 1.5, 1.7};
  for (int k = 0; k < 5; ++k) {
    design_allpass(v.allpass_left[k], sr, std::min(kFreq[k], 0.4 * sr), kQ[k]);
    // Both sides get the same coefficients but keep their own states.
    v.allpass_right[k] = v.allpass_left[k];
    v.allpass_left[k].reset();
    v.allpass_right[k].reset();
  }
  // Aims at 50 meter frames a second in whole 16-sample blocks: 48000 Hz gives 960 / 16 = 60
  // blocks. At 44100 Hz it is 55, so the Tap is told the true rate, about 50.1. The floor of one
  // block keeps the division below valid.
  const uint64_t per_frame = saturate_cast<uint64_t>(std::floor(sr / 50.0)) / 16;
  v.blocks_per_frame = std::max<uint64_t>(1, per_frame);
  v.tap_shared->set_meter_rate(static_cast<float>(sr / (16.0 * static_cast<double>(v.blocks_per_frame))));
  v.tap_shared->set_sample_rate(sample_rate);
  v.live_formant = v.settings.formant;
  // The order matters: the design reads the live values, so they jump to the settings first, and
  // the reset then clears states belonging to the old coefficients.
  vocoder_jump_range(v);
  vocoder_design_bands(v);
  vocoder_reset(v);
}

void vocoder_design_bands(Vocoder& v) {
  const VocoderSettings& s = v.settings;
  const double sr = v.sample_rate;
  const uint64_t n = std::clamp<uint64_t>(s.bands, 8, 32);
  v.band_count = n;
  const double lo = v.live_low;
  // The range spans at least two octaves, so a low of 500 Hz never has its high below 2000, unless
  // 0.45 of the sample rate caps it.
  const double hi = std::min(std::max(static_cast<double>(v.live_high), 4.0 * lo), 0.45 * sr);
  const double range = hi / lo;
  // The frequency ratio between neighbouring bands: 90 to 9000 Hz in 16 bands gives 100^(1/16),
  // about 1.334.
  const double r = std::pow(range, 1.0 / static_cast<double>(n));
  // sqrt(r) / (r - 1) is the Q whose -3 dB edges meet those of the neighbours. Three cascaded
  // sections are narrower than one, so 0.5098, the root of 2^(1/3) - 1, widens each to compensate.
  // Sharpness 0.5 is neutral and its ends scale Q by 2^-1.5 and 2^1.5. With r = 1.334 and neutral
  // sharpness Q is about 1.77.
  const double q =
      std::clamp(std::sqrt(r) / (r - 1.0) * 0.5098246 * std::exp2((v.live_sharpness - 0.5) * 3.0), 0.5, 60.0);

  // Power response of the three-section cascade at `x` times its centre frequency.
  auto h = [q](double x) {
    const double d = x - 1.0 / x;
    const double p = 1.0 / (1.0 + q * q * d * d);
    return p * p * p;
  };
  double sc = 0.0, sm = 0.0;
  // Adds up the overlapping responses of a band and eight neighbours on each side, once at a band
  // centre and once midway between two. The makeup is the inverse of the mean of both sums, so the
  // loudness changes little with band count and sharpness.
  for (int k = -8; k <= 8; ++k) {
    sc += h(std::pow(r, k));
    sm += h(std::pow(r, k + 0.5));
  }
  v.makeup = static_cast<float>(std::clamp(2.0 / (sc + sm), 0.25, 8.0));

  const double formant = std::exp2(v.live_formant / 12.0);
  const double centre = std::sqrt(lo * hi);
  const double octaves = std::max(1.0, std::log2(range));
  VocoderLanes& L = v.lanes;
  for (uint64_t i = 0; i < n; ++i) {
    VocoderBand& b = v.bands[i];
    // Centres sit in the middle of equal logarithmic steps: the first of 16 bands from 90 to 9000
    // Hz lies at about 104 Hz.
    const double f = lo * std::pow(range, (static_cast<double>(i) + 0.5) / static_cast<double>(n));
    design_band(b.an_b0, b.an_a1, b.an_a2, sr, f, q);
    // Only the carrier filter moves with the formant; the voice is still analysed at `f`, so its
    // envelope is laid onto shifted frequencies.
    design_band(b.ca_b0, b.ca_a1, b.ca_a2, sr, formant * f, q);
    const double g = formant * f;
    // The tilt runs from -tilt_db at the low edge to +tilt_db at the high edge, with 0 dB at the
    // geometric centre. A band shifted out of the usable spectrum is muted, since design_band
    // would otherwise pile such bands up at its frequency limit.
    b.tilt_gain = g > 20.0 && g < 0.45 * sr
                      ? static_cast<float>(db_to_gain(s.tilt_db * 2.0 * std::log2(g / centre) / octaves))
                      : 0.0f;
    // Stereo spread grows from none at 150 Hz to full at 500 Hz, which keeps the bass centred.
    // Even and odd bands lean to opposite sides; the two gains add up to 2, and at full width they
    // are 0.25 and 1.75.
    const double k = std::clamp((g - 150.0) / 350.0, 0.0, 1.0);
    double p = s.width * 0.75 * k;
    if (i % 2 == 0) p = -p;
    b.gain_left = static_cast<float>(1.0 - p);
    b.gain_right = static_cast<float>(1.0 + p);
  }
  // The audio path's copy; unused lanes are silenced by zero coefficients and level gains.
  for (uint64_t i = 0; i < static_cast<uint64_t>(Vocoder::kBandSlots); ++i) {
    const size_t g = i / VocoderLanes::kWidth, k = i % VocoderLanes::kWidth;
    const bool used = i < n;
    const VocoderBand& b = v.bands[i];
    L.an_gain[g][k] = used ? cube(b.an_b0) : 0.0f;
    L.an_a1[g][k] = used ? b.an_a1 : 0.0f;
    L.an_a2[g][k] = used ? b.an_a2 : 0.0f;
    L.ca_gain[g][k] = used ? cube(b.ca_b0) : 0.0f;
    L.ca_a1[g][k] = used ? b.ca_a1 : 0.0f;
    L.ca_a2[g][k] = used ? b.ca_a2 : 0.0f;
    L.gain_left[g][k] = used ? b.gain_left : 0.0f;
    L.gain_right[g][k] = used ? b.gain_right : 0.0f;
    L.tilt[g][k] = used ? b.tilt_gain : 0.0f;
    // Used lanes keep their running level gain, so a redesign does not interrupt the sound.
    if (!used) L.level_gain[g][k] = 0.0f;
  }
  // Records what this design was made from; vocoder_apply_whole compares the band count with it.
  v.designed_bands = s.bands;
  v.designed_low = v.live_low;
  v.designed_high = v.live_high;
  v.designed_sharpness = v.live_sharpness;
  v.designed_formant = v.live_formant;
  // The envelope times become coefficients only here, so a changed attack or release needs a
  // redesign to be heard. An attack of 3 ms at 48000 Hz gives about 0.0069.
  v.attack_coeff = static_cast<float>(1.0 - std::exp(-1.0 / (std::max(s.attack_ms, 0.01f) * 0.001 * sr)));
  v.release_coeff = static_cast<float>(1.0 - std::exp(-1.0 / (std::max(s.release_ms, 0.01f) * 0.001 * sr)));
}

namespace {

// The settings from the bound values and the project key. Audio thread; no allocation.
void vocoder_apply_settings(Vocoder& v) {
  const ParamBinding& p = v.bound;
  VocoderSettings& s = v.settings;
  s.sidechain = choice(p, row("carrier"), 1) != 0 ? 1 : 0;
  s.notes = choice(p, row("notes"), 3);
  s.chord = choice(p, row("chord"), 5);
  s.root = round_saturate<int32_t>(value(p, row("root")));
  s.octave = std::clamp(round_saturate<int32_t>(value(p, row("octave"))), -2, 2);
  s.snap = clamped(p, row("snap"), 1.0f, 0.0f, 1.0f);
  s.glide_ms = at_least(p, row("glide_ms"), 25.0f, 1.0f);
  s.wave = choice(p, row("wave"), 3);
  s.detune = clamped(p, row("detune"), 0.3f, 0.0f, 1.0f);
  s.noise = clamped(p, row("noise"), 0.04f, 0.0f, 1.0f);
  // choice() turns negative or NaN values into 0, which the clamp raises to 8 bands.
  s.bands = std::clamp<uint64_t>(choice(p, row("bands"), 32), 8, 32);
  s.low_hz = clamped(p, row("low_hz"), 90.0f, 50.0f, 500.0f);
  s.high_hz = clamped(p, row("high_hz"), 9000.0f, 2000.0f, 16000.0f);
  s.formant = clamped(p, row("formant"), 0.0f, -12.0f, 12.0f);
  s.sharpness = clamped(p, row("sharpness"), 0.5f, 0.0f, 1.0f);
  s.clarity = clamped(p, row("clarity"), 0.6f, 0.0f, 1.0f);
  s.consonants = clamped(p, row("consonants"), 0.6f, 0.0f, 1.0f);
  s.attack_ms = at_least(p, row("attack_ms"), 3.0f, 0.5f);
  s.release_ms = at_least(p, row("release_ms"), 60.0f, 5.0f);
  s.freeze = value(p, row("freeze")) > 0.5f ? 1 : 0;
  const float gate = value(p, row("gate_db"));
  s.gate_db = std::isnan(gate) ? -60.0f : gate;
  s.tilt_db = clamped(p, row("tilt_db"), 0.0f, -12.0f, 12.0f);
  s.width = clamped(p, row("width"), 0.35f, 0.0f, 1.0f);
  s.mix = clamped(p, row("mix"), 1.0f, 0.0f, 1.0f);
  const float out_db = value(p, row("output_db"));
  s.output_gain = std::isfinite(out_db) ? static_cast<float>(db_to_gain(out_db)) : 1.0f;

  uint64_t key = choice(p, row("key"), 11);
  uint64_t scale = choice(p, row("scale"), 12);
  // A project key below zero means none, and the device's own key and scale stay in use.
  if (value(p, row("follow_project")) > 0.5f && v.project_key >= 0.0) {
    key = static_cast<uint64_t>(saturate_cast<int64_t>(v.project_key) % 12);
    // The limit of 12 keeps out scale row 13, whose empty interval list would leave no note in the
    // mask.
    scale = v.project_has_scale
                ? static_cast<uint64_t>(std::clamp<int64_t>(saturate_cast<int64_t>(v.project_scale), 0, 12))
                : 2;
  }
  s.key = key;
  s.scale_mask = {};
  // Marks the pitch classes that belong to the scale, with C as 0: key 9 with interval 4 gives 13
  // % 12 = 1.
  for (uint8_t iv : tune_scales()[scale].intervals) s.scale_mask[(key + iv) % 12] = 1;
  // Bands that have not sounded have no states to ring: they take the new range at once.
  if (v.sounded == 0) vocoder_jump_range(v);
}

}  // namespace

namespace {

// What a whole set of values makes: the settings and, unless the band count moved, the band design.
void vocoder_apply_whole(Vocoder& v) {
  vocoder_apply_settings(v);
  // When the band count has moved, the old design stays in place and designed_bands goes on
  // differing from the setting.
  if (v.settings.bands == v.designed_bands) vocoder_design_bands(v);
  v.design_due = 0;
}

}  // namespace

void vocoder_set_params(Vocoder& v, const ParamMap& m) {
  v.bound.read(m);
  // The project key arrives only with the whole map; absent, it reads as none.
  const auto pkey = m.find(std::string_view("_pkey"));
  v.project_key = pkey == m.end() ? -1.0 : pkey->second;
  const auto ps = m.find(std::string_view("_pscale"));
  v.project_has_scale = ps != m.end();
  v.project_scale = v.project_has_scale ? ps->second : 2.0;
  vocoder_apply_whole(v);
}

bool vocoder_set_values(Vocoder& v, std::span<const double> values) {
  // Indexed values carry no project key or scale, so those of the last whole map still apply.
  v.bound.assign(values);
  vocoder_apply_whole(v);
  return true;
}

bool vocoder_set_param(Vocoder& v, uint64_t index, double value) {
  // A refused index or value leaves the settings and the design flag untouched.
  if (!v.bound.set(index, value)) return false;
  vocoder_apply_settings(v);
  // The redesign set_params would make waits for the next block, where it sees the block's last values:
  // a band count moved later in the same block must still hold it back.
  v.design_due = 1;
  return true;
}

void vocoder_reset(Vocoder& v) {
  pitch_tracker_clear(v.tracker);
  vocoder_clear_bands(v);
  v.consonant_hp.reset();
  v.consonant_lp.reset();
  v.env_high = v.env_low = v.sibilance = v.input_power = v.gate_env = 0.0f;
  v.sung_pitch = 0.0f;
  for (Biquad& b : v.allpass_left) b.reset();
  for (Biquad& b : v.allpass_right) b.reset();
  for (CarrierVoice& c : v.voices) {
    // 255 lies outside the MIDI notes 0 to 127 and marks a voice without a note.
    c.midi_note = 255;
    c.level = 0.0f;
    c.gate = 0.0f;
  }
  v.voiced = 0;
  v.follow_offset = 0.0f;
  v.time = v.note_start = v.last_change = 0;
  v.fade = 1.0f;
  v.pending_bands = 0;
  // Zero also lets the next settings change jump the range instead of gliding, as the band states
  // have just been cleared.
  v.sounded = 0;
  // Takes mix and output gain from the settings, so playback after a reset starts without a ramp.
  vocoder_settle(v);
  v.control_counter = 0;
}

void vocoder_settle(Vocoder& v) {
  v.smoothed_mix = v.settings.mix;
  v.smoothed_gain = v.settings.output_gain;
}

void Vocoder::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  vocoder_prepare(*this, rate);
}

void Vocoder::set_params(const ParamMap& params) { vocoder_set_params(*this, params); }
bool Vocoder::set_param(uint64_t index, double value) { return vocoder_set_param(*this, index, value); }
bool Vocoder::set_values(std::span<const double> values) { return vocoder_set_values(*this, values); }

void Vocoder::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  vocoder_process(*this, left, right, ctx);
  // A huge input can overflow the bands and the followers for good (the level follower's NaN closes the
  // gate for ever): start them afresh, keeping the held notes.
  const float followers = input_power + gate_env + env_high + env_low + sibilance;
  if (!std::isfinite(followers) || !block_finite(left) || !block_finite(right)) {
    // vocoder_reset wipes the note numbers, so they are saved around it. Only the numbers return;
    // levels and gates start again from zero.
    std::array<uint8_t, std::tuple_size_v<decltype(voices)>> held;
    for (size_t k = 0; k < voices.size(); ++k) held[k] = voices[k].midi_note;
    vocoder_reset(*this);
    for (size_t k = 0; k < voices.size(); ++k) voices[k].midi_note = held[k];
  }
}

void Vocoder::reset() { vocoder_reset(*this); }
void Vocoder::settle() { vocoder_settle(*this); }

}  // namespace vq

namespace vq {

std::unique_ptr<Device> make_vocoder_device() { return vocoder_new(); }

}  // namespace vq
