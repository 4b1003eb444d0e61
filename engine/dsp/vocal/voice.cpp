// The voice shifter: engine values, drive stage, aligned dry/wet mix and output trim.
#include "engine/dsp/vocal/voice.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/catalog.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// The engine values the shifter writes; the engine's other rows keep their defaults.
constexpr size_t kEngineRows[] = {
    tune_row("hard_tune"),      tune_row("voice"),   tune_row("key"),     tune_row("scale"),
    tune_row("follow_project"), kTuneProjectKey,     kTuneProjectScale,   tune_row("speed_ms"),
    tune_row("humanize"),       tune_row("vibrato"), tune_row("amount"),  tune_row("tolerance"),
    tune_row("transpose"),      tune_row("detune"),  tune_row("formant"), tune_row("mix"),
    tune_row("mode"),           tune_row("note_c"),  tune_row("note_cs"), tune_row("note_d"),
    tune_row("note_ds"),        tune_row("note_e"),  tune_row("note_f"),  tune_row("note_fs"),
    tune_row("note_g"),         tune_row("note_gs"), tune_row("note_a"),  tune_row("note_as"),
    tune_row("note_b")};
// voice_apply reaches the note rows as note_c + k for k from 0 to 11, so a gap between these two
// ends would send robot writes to unrelated rows.
static_assert(tune_row("note_b") == tune_row("note_c") + 11, "the engine's custom-scale rows run C to B");

// Positions here are the indices used by voice_set_param, voice_set_values and v.bound, so
// reordering the names changes what a numeric index means.
constexpr std::array<std::string_view, 13> kRows = {
    "pitch",      "formant",  "quantize", "follow_project", "key",  "scale", "robot",
    "robot_note", "drive_db", "mix",      "output_db",      "mode", "voice",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// A value narrowed to single precision; the fallback when not finite.
float finite_or(double given, float fallback) {
  // The test follows the narrowing, so a finite double too large for a float, such as 1e300, also
  // ends up as the fallback.
  const float v = static_cast<float>(given);
  return std::isfinite(v) ? v : fallback;
}

// log cosh, the antiderivative of tanh, without overflow.
inline float log_cosh(float u) {
  // Uses |u| + log(1 + exp(-2|u|)) - log 2. At u = 0 the terms cancel to about 0, and for large
  // |u| the exponential fades to 0, leaving |u| - log 2.
  const float a = std::fabs(u);
  return a + std::log1p(std::exp(-2.0f * a)) - 0.69314718f;
}

inline float smooth_step(SnappingSmoother& s, float target) {
  s.target = target;
  return s.step();
}

// One sample of the first-order anti-aliased tanh drive; `prev` is the channel's previous driven input.
inline float drive_sample(float s, float g, float blend, float& prev) {
  const float x = g * s;
  float e;
  // For nearly equal inputs the quotient below would divide rounding error by almost nothing, or 0
  // by 0 on a repeated sample, so tanh at the midpoint stands in for it.
  if (std::fabs(x - prev) < 1e-4f) {
    e = std::tanh(0.5f * (x + prev));
  } else {
    // The mean of tanh over the span from prev to x, which softens the harmonics that would
    // otherwise fold back.
    e = (log_cosh(x) - log_cosh(prev)) / (x - prev);
  }
  prev = x;
  // Scales the curve so that a steady input of 0.25 comes out at 0.25 for any gain: e is then
  // tanh(0.25 * g), which cancels the divisor. g must not be zero.
  const float sat = 0.25f / std::tanh(0.25f * g) * e;
  return s + blend * (sat - s);
}

// The result is a power of two because voice_chunk wraps positions with len - 1 as a mask. At
// 192000 Hz with blocks of 512, need is 4800 + 512 = 5312 and the ring is 8192; at 48000 Hz need
// is 1712 and the 4096 floor applies.
uint64_t dry_ring_length(float rate, uint32_t max_block) {
  const uint64_t need = saturate_cast<uint64_t>(std::floor(0.025 * static_cast<double>(rate))) + max_block;
  uint64_t len = 1;
  while (len < need && len < (uint64_t{1} << 40)) len <<= 1;
  return std::max<uint64_t>(4096, len);
}

}  // namespace

namespace {

// One engine value by index, as the engine reads it.
void put(TuneValues& e, size_t index, double v) { e[index] = v; }

// The engine values and the shifter's own targets from `g(row, fallback)`, then the engine's parameters.
template <class Get>
void voice_apply(VoiceShifter& v, const Get& g) {
  const float p = std::clamp(g(row("pitch"), 0.0f), -12.0f, 12.0f);
  const bool quantize = g(row("quantize"), 0.0f) > 0.5f;
  const bool robot = g(row("robot"), 0.0f) > 0.5f;

  // A reference, so the writes below persist in the shifter and voice_prepare can send them to the
  // engine again.
  TuneValues& e = v.engine_values;
  put(e, kTuneProjectKey, v.project_key);
  put(e, kTuneProjectScale, v.project_scale);
  put(e, tune_row("voice"), g(row("voice"), 1.0f));
  put(e, tune_row("mode"), g(row("mode"), 0.0f));
  put(e, tune_row("transpose"), p);
  put(e, tune_row("formant"), std::clamp(g(row("formant"), 0.0f), -12.0f, 12.0f));
  put(e, tune_row("mix"), 1.0);
  put(e, tune_row("tolerance"), 0.0);
  put(e, tune_row("humanize"), 0.0);
  const bool correct = quantize || robot;
  // With quantize or robot on, a pitch of 3 writes transpose 3 together with detune -300;
  // otherwise detune is 0 and transpose acts alone.
  put(e, tune_row("detune"), correct ? -100.0 * p : 0.0);
  put(e, tune_row("amount"), correct ? 1.0 : 0.0);
  put(e, tune_row("hard_tune"), robot ? 1.0 : 0.0);
  // Robot is tested first, so it wins when both switches are on: speed 0 rather than 12.
  put(e, tune_row("speed_ms"), robot ? 0.0 : (quantize ? 12.0 : 0.0));
  put(e, tune_row("vibrato"), robot ? 0.0 : 1.0);
  if (robot) {
    put(e, tune_row("follow_project"), 0.0);
    // The other branch clamps scale to 12, so 13 is reached only through robot.
    put(e, tune_row("scale"), 13.0);
    const int note = std::clamp(round_saturate<int>(g(row("robot_note"), 9.0f)), 0, 11);
    // Exactly one of the twelve rows ends up at 1. The fallback note 9 sets note_c + 9 and clears
    // the rest, including the note chosen before.
    for (int k = 0; k < 12; ++k) put(e, tune_row("note_c") + static_cast<size_t>(k), k == note ? 1.0 : 0.0);
  } else {
    // Robot overwrites follow_project and scale, so this branch rewrites them from the bound
    // values to restore the user's choice when robot goes off.
    put(e, tune_row("follow_project"), g(row("follow_project"), 1.0f));
    put(e, tune_row("key"), g(row("key"), 0.0f));
    put(e, tune_row("scale"), std::clamp(g(row("scale"), 0.0f), 0.0f, 12.0f));
  }

  // The latency is read back only after the new values are in, since the dry path is aligned to
  // it.
  tune_apply_values(v.engine, e);
  v.latency_samples = tune_latency(v.engine);

  // Only targets change here; voice_chunk moves the smoothed values towards them sample by sample.
  v.drive_target = std::clamp(g(row("drive_db"), 0.0f), 0.0f, 36.0f);
  v.mix_target = std::clamp(g(row("mix"), 1.0f), 0.0f, 1.0f);
  v.output_target = db_to_gain_pow(g(row("output_db"), 0.0f));
}

}  // namespace

void voice_set_params(VoiceShifter& v, const ParamMap& m) {
  v.bound.read(m);
  // Without _pkey both stored project values stay as they were, even if _pscale is present. With
  // _pkey alone, the scale becomes 2.
  const auto pkey = m.find(std::string_view("_pkey"));
  if (pkey != m.end()) {
    v.project_key = pkey->second;
    const auto ps = m.find(std::string_view("_pscale"));
    v.project_scale = ps == m.end() ? 2.0 : ps->second;
  }

  voice_apply(v, [&v](size_t i, float fallback) { return finite_or(v.bound[i], fallback); });
}

bool voice_set_values(VoiceShifter& v, std::span<const double> values) {
  v.bound.assign(values);
  voice_apply(v, [&v](size_t i, float fallback) { return finite_or(v.bound[i], fallback); });
  return true;
}

bool voice_set_param(VoiceShifter& v, uint64_t index, double value) {
  // The engine check comes first, so a refused early call leaves the bound values untouched.
  if (!v.engine.params_seen || !v.bound.set(index, value)) return false;
  voice_apply(v, [&v](size_t i, float fallback) { return finite_or(v.bound[i], fallback); });
  return true;
}

void voice_prepare(VoiceShifter& v, float sample_rate, uint32_t max_block) {
  v.sample_rate = sample_rate;
  tune_prepare(v.engine, sample_rate);
  tune_apply_values(v.engine, v.engine_values);
  v.latency_samples = tune_latency(v.engine);
  const uint64_t len = dry_ring_length(sample_rate, max_block);
  v.dry_left.assign(len, 0.0f);
  v.dry_right.assign(len, 0.0f);
  // One-pole coefficient for a 20 ms time constant: at 48000 Hz that is 960 samples and about
  // 0.00104. The floor of 1.0 keeps the divisor from reaching zero at very low rates.
  const float c =
      static_cast<float>(1.0 - std::exp(-1.0 / std::max(0.02 * static_cast<double>(sample_rate), 1.0)));
  v.drive.coeff = v.mix.coeff = v.output.coeff = c;
  voice_reset(v);
}

void voice_reset(VoiceShifter& v) {
  tune_reset(v.engine);
  std::fill(v.dry_left.begin(), v.dry_left.end(), 0.0f);
  std::fill(v.dry_right.begin(), v.dry_right.end(), 0.0f);
  v.write_pos = 0;
  v.sat_left = v.sat_right = 0.0f;
  // Starting each smoother at its target means no ramp is heard after a reset.
  v.drive.value = v.drive_target;
  v.mix.value = v.mix_target;
  v.output.value = v.output_target;
}

// Unlike voice_reset, this leaves the dry rings, the write position and the drive history alone.
void voice_settle(VoiceShifter& v) {
  tune_settle(v.engine);
  // voice_apply does not touch the smoothers' own targets, so they are refreshed before the jumps.
  v.drive.target = v.drive_target;
  v.mix.target = v.mix_target;
  v.output.target = v.output_target;
  v.drive.jump();
  v.mix.jump();
  v.output.jump();
}

namespace {

// One stretch no longer than the dry ring minus the latency, so the aligned dry read is never overwritten.
void voice_chunk(VoiceShifter& v, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = left.size();
  const uint64_t len = v.dry_left.size();
  const uint64_t mask = len - 1;
  const uint64_t wp = v.write_pos;
  // The dry copy is taken before tune_process, which works in place on the same spans. Non-finite
  // samples are stored as zero so they cannot linger in the ring.
  for (size_t i = 0; i < n; ++i) {
    const uint64_t k = (wp + i) & mask;
    v.dry_left[k] = std::isfinite(left[i]) ? left[i] : 0.0f;
    v.dry_right[k] = std::isfinite(right[i]) ? right[i] : 0.0f;
  }

  tune_process(v.engine, left, right, ctx);

  // Skips the loop when drive, mix and output are all neutral. Current values are tested as well
  // as targets, so a ramp still in progress is not cut short.
  const bool quiet = v.drive_target <= 0.0f && v.drive.value <= 1e-4f && v.mix_target >= 1.0f &&
                     v.mix.value >= 0.999999f && std::fabs(v.output_target - 1.0f) <= 1e-6f &&
                     std::fabs(v.output.value - 1.0f) <= 1e-6f;
  if (!quiet) {
    const uint64_t lat = v.latency_samples;
    const float dt = v.drive_target, mt = v.mix_target, ot = v.output_target;
    SnappingSmoother drive = v.drive, mix = v.mix, out = v.output;
    float sat_l = v.sat_left, sat_r = v.sat_right;
    for (size_t j = 0; j < n; ++j) {
      const float d = smooth_step(drive, dt);
      const float mx = smooth_step(mix, mt);
      const float og = smooth_step(out, ot);
      // Adding len first keeps the unsigned sum from dropping below zero: with wp 0, lat 100 and
      // len 4096, the first read is at 3996.
      const uint64_t k = (wp + len - lat + j) & mask;
      const float dl = v.dry_left[k], dr = v.dry_right[k];
      float yl = left[j], yr = right[j];
      if (d > 1e-4f) {
        const float g = db_to_gain_pow(d);
        // Fades the saturated signal in over the first 6 dB, so 3 dB gives an even blend and drive
        // starts without a jump in tone.
        const float blend = std::min(1.0f, d / 6.0f);
        yl = drive_sample(yl, g, blend, sat_l);
        yr = drive_sample(yr, g, blend, sat_r);
      } else {
        // Clears the history so that drive resumes from zero, not from an old sample.
        sat_l = sat_r = 0.0f;
      }
      // mx = 1 gives the wet sample and mx = 0 the delayed dry one; the output gain applies to
      // both.
      left[j] = ((yl - dl) * mx + dl) * og;
      right[j] = ((yr - dr) * mx + dr) * og;
    }
    v.drive = drive;
    v.mix = mix;
    v.output = out;
    v.sat_left = sat_l;
    v.sat_right = sat_r;
  }
  // Advances even when the loop was skipped, so the dry history is ready once mix drops.
  v.write_pos = (wp + n) & mask;
}

}  // namespace

void voice_process(VoiceShifter& v, std::span<float> left, std::span<float> right,
                   const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  if (v.dry_left.empty() || n == 0) {
    // An empty block still passes its context to the engine.
    if (n == 0) tune_process(v.engine, left.first(0), right.first(0), ctx);
    return;
  }
  // With a ring of 4096 and a latency of 1000, a chunk holds at most 3096 samples. Capping the
  // latency at size - 1 keeps room at 1 or more, so the loop below always advances.
  const uint64_t room = v.dry_left.size() - std::min<uint64_t>(v.latency_samples, v.dry_left.size() - 1);
  size_t done = 0;
  while (done < n) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(room, n - done));
    const ProcessContext sub = context_from(ctx, done);
    voice_chunk(v, left.subspan(done, k), right.subspan(done, k), sub);
    done += k;
  }
}

void VoiceShifter::set_sample_rate(float rate, uint32_t max_block) { voice_prepare(*this, rate, max_block); }
void VoiceShifter::set_params(const ParamMap& params) { voice_set_params(*this, params); }
bool VoiceShifter::set_param(uint64_t index, double value) { return voice_set_param(*this, index, value); }
bool VoiceShifter::set_values(std::span<const double> values) { return voice_set_values(*this, values); }
void VoiceShifter::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  voice_process(*this, left, right, ctx);
}
void VoiceShifter::reset() { voice_reset(*this); }
void VoiceShifter::settle() { voice_settle(*this); }
uint32_t VoiceShifter::latency() const {
  return static_cast<uint32_t>(std::min<uint64_t>(latency_samples, UINT32_MAX));
}

std::unique_ptr<VoiceShifter> voice_new() {
  auto v = std::make_unique<VoiceShifter>();
  v->bound = ParamBinding("voice", kRows);
  // Moving either between values stops the engine's shifter each time its look-ahead changes, so their
  // changes arrive as one map.
  v->bound.decline(row("mode"));
  v->bound.decline(row("voice"));
  v->engine = tune_new();
  const DeviceSpec& tune_spec = *builtin_spec("tune");
  // The engine's other rows at their defaults; the ones the shifter writes start at zero.
  for (size_t i = 0; i < kTuneRows.size(); ++i) v->engine_values[i] = tune_spec.params[i].def;
  // Runs after the defaults so that zero wins; the note rows then stay at zero until robot is
  // first used.
  for (size_t i : kEngineRows) v->engine_values[i] = 0.0;
  // A power of two, as the mask requires, so processing also works before voice_prepare.
  v->dry_left.assign(8192, 0.0f);
  v->dry_right.assign(8192, 0.0f);
  v->mix.value = 1.0f;
  v->output.value = 1.0f;
  // Comes last because it needs the binding, the engine and the engine values already in place.
  voice_set_params(*v, builtin_default_params("voice"));
  return v;
}

std::unique_ptr<Device> make_voice_device() { return voice_new(); }

}  // namespace vq
