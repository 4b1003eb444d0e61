// Saturator processing: per-curve kernels over 32-frame blocks, the tone section following its glides
// block by block, and a 12 ms crossfade between the old and the new curve or oversampling factor.
// Index of sections:
// [SECTION] Set-up     (voicing and tone designs, the rate, the parameters)
// [SECTION] Kernels    (the wavefront hooks and the sections after the curve)
// [SECTION] Blocks     (section switches, the block algorithm, process, reset and settle)
#include "engine/dsp/colour/saturator/saturator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/dsp/colour/colour_common.h"
#include "engine/dsp/colour/saturator/saturation.h"
#include "engine/dsp/colour/saturator/saturation_shapes.h"
#include "engine/dsp/colour/section_lanes.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 10> kRows = {
    "drive_db", "mode",       "tone_hz", "mix",       "output_db",
    "tilt_db",  "low_cut_hz", "punish",  "auto_gain", "oversample",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

constexpr size_t kBlock = 32;
constexpr size_t kSpan = 4 * kBlock;        // blocks whose tone sections stay put run as one span
constexpr float kToneOpenLog2 = 14.28048f;  // log2(19900 Hz): at or above it the tone low pass is left out
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// How long the new factor's path runs unheard before its fade, in fade lengths: it starts from cleared
// filters, whose onset would ring through the fade's first part.
constexpr float kFactorWarm = 0.5f;

constexpr uint64_t other_factor(uint64_t factor) { return factor == 4 ? 2 : 4; }

// Which voicing sections a curve uses; the others are identities and are skipped.
constexpr bool uses_emphasis(uint8_t curve) { return curve == 5 || curve == 6; }
constexpr bool uses_bump(uint8_t curve) { return curve == 6; }
constexpr bool uses_dc_blocker(uint8_t curve) { return curve >= 4; }

}  // namespace

// [SECTION] Set-up

Saturator::Saturator() : BoundDevice(0, 1) {
  bound = ParamBinding("saturator", kRows, ParamPolicy::AsGiven);
  // Maps from before the catalog's defaults moved keep the first curve and no automatic gain.
  bound.set_fallback(row("mode"), 0.0);
  bound.set_fallback(row("auto_gain"), 0.0);
  // A new curve or oversampling factor cross-fades from the one before, so two moves within one block
  // must arrive as the block's last value only.
  bound.decline(row("mode"));
  bound.decline(row("oversample"));
  cache_.fill(kNaN);
}

void Saturator::design_voicing(uint8_t curve, Biquad& pre, Biquad& post, Biquad& bump) const {
  const float R = static_cast<float>(factor_) * rate_;
  // A section the curve does not use becomes a clean identity; a used one keeps its states.
  if (curve == 5) {
    color::set_coeffs(pre, biquad_design(BiquadShape::LowShelf, R, 120.0f, 0.6f, 5.0f));
    color::set_coeffs(post, biquad_design(BiquadShape::LowShelf, R, 120.0f, 0.6f, -5.0f));
  } else if (curve == 6) {
    color::set_coeffs(pre, biquad_design(BiquadShape::HighShelf, R, 4000.0f, 0.6f, 5.0f));
    color::set_coeffs(post, biquad_design(BiquadShape::HighShelf, R, 4000.0f, 0.6f, -5.0f));
  } else {
    pre = Biquad{};
    post = Biquad{};
  }
  if (uses_bump(curve)) {
    color::set_coeffs(bump, biquad_design(BiquadShape::Peak, R, 75.0f, 1.1f, 1.5f));
  } else {
    bump = Biquad{};
  }
}

void Saturator::design_voicing() {
  for (SaturatorChannel& c : ch_) {
    design_voicing(curve_, c.pre, c.post, c.bump);
    design_voicing(previous_curve_, c.old_pre, c.old_post, c.old_bump);
    // Designed for every curve, and run by every one, so that its states are current when a curve change
    // fades it in or out.
    static_cast<BiquadCoeffs&>(c.dc) = biquad_design(BiquadShape::HighPass, rate_, 10.0f, color::kQ707, 0.0f);
  }
}

bool Saturator::step_tone(float (&values)[3], bool force) {
  values[0] = tilt_.step();
  values[1] = low_cut_.step();
  values[2] = tone_.step();
  if (force) return true;
  for (int i = 0; i < 3; ++i) {
    // A NaN cache compares false and so always redesigns.
    if (!(std::fabs(values[i] - cache_[i]) < 1e-5f)) return true;
  }
  return false;
}

void Saturator::design_tone(bool force) {
  float values[3];
  if (step_tone(values, force)) apply_tone(values);
}

void Saturator::jump_tone() {
  tilt_.snap();
  low_cut_.snap();
  tone_.snap();
  design_tone(true);
}

void Saturator::apply_tone(const float (&values)[3]) {
  const float tilt = values[0], low = values[1], tone = values[2];
  cache_ = {tilt, low, tone};
  const float low_hz = std::exp2(low);
  low_cut_active_ = low_hz > 20.5f;
  const float tone_hz = std::exp2(tone);
  const float R = static_cast<float>(factor_) * rate_;
  const float tilt_hz = std::min(700.0f, 0.49f * R);
  const BiquadCoeffs tl = biquad_design(BiquadShape::LowShelf, R, tilt_hz, 0.5f, -tilt * 0.5f);
  const BiquadCoeffs th = biquad_design(BiquadShape::HighShelf, R, tilt_hz, 0.5f, tilt * 0.5f);
  const BiquadCoeffs lc = biquad_design(BiquadShape::HighPass, R, low_hz, color::kQ707, 0.0f);
  const BiquadCoeffs tn = biquad_design(BiquadShape::LowPass, R, tone_hz, color::kQ707, 0.0f);
  for (SaturatorChannel& c : ch_) {
    color::set_coeffs(c.tilt_low, tl);
    color::set_coeffs(c.tilt_high, th);
    color::set_coeffs(c.low_cut, lc);
    color::set_coeffs(c.tone, tn);
  }
}

void Saturator::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  rate_ = rate;
  for (SaturatorChannel& c : ch_) oversampler_prepare(c.os, rate, factor_);
  // Both factors' banks are designed here, so that a change of factor only trades the paths.
  for (SaturatorChannel& c : from_ch_) oversampler_prepare(c.os, rate, other_factor(factor_));
  factor_fade_ = 1.0f;
  const float per_sample = smoother_coefficient(0.015f, rate);
  drive_.coeff = auto_gain_.coeff = mix_.coeff = output_.coeff = per_sample;
  const float per_block = smoother_coefficient(0.02f, rate, static_cast<float>(kBlock));
  tilt_.coeff = low_cut_.coeff = tone_.coeff = per_block;
  crossfade_step_ = 1.0f / (0.012f * rate);
  switch_fade_step_ = 1.0f / (0.01f * rate);
  design_voicing();
  design_tone(true);
  tone_cadence_.restart();
  prepare_meters(rate);
}

void Saturator::change_curve(uint8_t curve, bool fade) {
  previous_curve_ = curve_;
  curve_ = curve;
  crossfade_ = fade ? 1.0f : 0.0f;
  fade_played_ = false;
  // The old curve's voicing goes on with its states beside the new one's, which starts clean.
  for (SaturatorChannel& c : ch_) {
    c.old_pre = c.pre;
    c.old_post = c.post;
    c.old_bump = c.bump;
    for (Biquad* b : {&c.pre, &c.post, &c.bump}) b->reset();
  }
}

Saturator::Block Saturator::flags_now() const {
  return {low_cut_active_, std::fabs(cache_[0]) > 0.01f, cache_[2] < kToneOpenLog2};
}

Saturator::Block Saturator::switched_flags(bool& waiting) const {
  Block flags = flags_now();
  const bool switching = flags.low_cut != ran_flags_.low_cut || flags.tone != ran_flags_.tone;
  const bool back = flags.low_cut == switch_from_.low_cut && flags.tone == switch_from_.tone;
  // A second switch cutting into a running fade would drop a path's share in one frame.
  waiting = ran_ && switching && switch_fade_ < 1.0f && !back;
  if (waiting) {
    flags.low_cut = ran_flags_.low_cut;
    flags.tone = ran_flags_.tone;
  }
  return flags;
}

void Saturator::change_factor(uint64_t factor, bool fade) {
  from_flags_ = ran_ ? ran_flags_ : flags_now();
  std::swap(ch_, from_ch_);
  factor_ = factor;
  for (size_t k = 0; k < ch_.size(); ++k) {
    SaturatorChannel& c = ch_[k];
    for (Biquad& b : c.os.up) b.reset();
    for (Biquad& b : c.os.down) b.reset();
    for (Biquad* b : {&c.tilt_low, &c.tilt_high, &c.pre, &c.post, &c.bump, &c.low_cut, &c.tone, &c.old_pre,
                      &c.old_post, &c.old_bump})
      b->reset();
    c.dc = from_ch_[k].dc;
  }
  design_voicing();
  if (!std::isnan(cache_[0])) {
    float values[3] = {cache_[0], cache_[1], cache_[2]};
    apply_tone(values);
  }
  switch_fade_ = 1.0f;  // the kept states are the other path's
  factor_fade_ = fade ? -kFactorWarm : 1.0f;
  fade_played_ = false;
}

void Saturator::take_requested_curve() {
  change_curve(requested_curve_, true);
  design_voicing();
  auto_gain_.set(saturator_auto_gain(curve_, drive_gain_, auto_on_));
}

void Saturator::apply_params() {
  const ParamBinding& p = bound;
  const uint8_t curve =
      static_cast<uint8_t>(std::clamp(round_saturate<int>(static_cast<float>(p[row("mode")])), 0, 8));
  const bool auto_on = static_cast<float>(p[row("auto_gain")]) > 0.5f;
  const uint64_t factor = static_cast<float>(p[row("oversample")]) > 0.5f ? 4 : 2;
  const float extra = static_cast<float>(p[row("punish")]) > 0.5f ? 18.0f : 0.0f;
  const float drive = db_to_gain_pow(static_cast<float>(p[row("drive_db")]) + extra);

  const bool was_initialised = initialised_;
  initialised_ = true;
  // Only a value that moved starts or turns a fade here; one still waiting is process's to take, so that
  // a curve and a factor waiting together start in one order however the values arrive.
  const bool curve_moved = curve != requested_curve_;
  const bool factor_moved = factor != requested_factor_;
  requested_curve_ = curve;
  requested_factor_ = factor;
  auto_on_ = auto_on;
  drive_gain_ = drive;
  if (!was_initialised) {
    if (factor != factor_) change_factor(factor, false);
    if (curve != curve_) change_curve(curve, false);
    design_voicing();
  } else if (factor_moved && factor_fade_ < 1.0f && !fade_played_ && factor != factor_) {
    // No frame of this factor fade went out yet: the old path, untouched, takes over again.
    std::swap(ch_, from_ch_);
    factor_ = factor;
    factor_fade_ = 1.0f;
  } else if (factor_moved && factor != factor_ && !fade_running()) {
    // A factor fade runs alone: a curve or factor change while it or another fade plays waits for its end.
    change_factor(factor, true);
  }
  if (was_initialised && curve_moved && !(factor_fade_ < 1.0f) && curve != curve_) {
    if (!(crossfade_ > 0.0f)) {
      change_curve(curve, true);
      design_voicing();
    } else if (!fade_played_) {
      // No frame of this fade went out yet (values passing within one block): it takes the curve as its
      // target, or is gone where the curve is the one it started from.
      for (SaturatorChannel& c : ch_) {
        if (curve == previous_curve_) {
          c.pre = c.old_pre;
          c.post = c.old_post;
          c.bump = c.old_bump;
        } else {
          for (Biquad* b : {&c.pre, &c.post, &c.bump}) b->reset();
        }
      }
      if (curve == previous_curve_) crossfade_ = 0.0f;
      curve_ = curve;
      design_voicing();
    }
    // Otherwise the fade that plays ends first, and process takes the curve then.
  }

  drive_.set(drive);
  auto_gain_.set(saturator_auto_gain(curve_, drive, auto_on));
  mix_.set(std::clamp(static_cast<float>(p[row("mix")]), 0.0f, 1.0f));
  output_.set(db_to_gain_pow(static_cast<float>(p[row("output_db")])));
  tilt_.set(static_cast<float>(p[row("tilt_db")]));
  low_cut_.set(std::log2(std::max(static_cast<float>(p[row("low_cut_hz")]), 20.0f)));
  tone_.set(std::log2(std::clamp(static_cast<float>(p[row("tone_hz")]), 100.0f, 22000.0f)));

  if (!was_initialised) {
    jump_tone();
  } else if (std::isnan(cache_[0])) {
    design_tone(true);
  }
}

// [SECTION] Kernels

namespace {

constexpr size_t kMaxOversampled = kSpan * 4;

// The largest of `peak` and the magnitudes of v[0..count), NaN ignored, as std::max would keep it.
float peak_of(const float* v, size_t count, float peak) {
  lanes::F4 m = lanes::splat(peak);
  size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const lanes::F4 a = lanes::abs(lanes::load(v + j));
    m = lanes::select(m < a, a, m);
  }
  for (size_t k = 0; k < 4; ++k) peak = std::max(peak, m[k]);
  for (; j < count; ++j) peak = std::max(peak, std::fabs(v[j]));
  return peak;
}

// At the end of the interpolation chain: keeps the oversampled input for the dry part of the mix and
// applies the drive of the sample's frame.
struct DriveHook {
  float* u;
  const float* drive;
  unsigned shift;  // log2 of the factor
  ptrdiff_t n;
  static constexpr bool at(size_t b) { return b == 3; }
  lanes::F4 operator()(size_t, ptrdiff_t s, lanes::F4 v) {
    if (s < 0 || s >= n) return v;
    u[2 * s] = v[2];
    u[2 * s + 1] = v[3];
    return v * drive[s >> shift];
  }
};

// What the mix and the output of the post wavefront read and write.
struct PostInputs {
  const float* u;
  const float* wet_gain;
  const float* dry;
  float* kept;
  unsigned shift;  // log2 of the factor
  ptrdiff_t n;
  bool offset;            // add the decimation chain's input offset
  const float* dc_share;  // by frame, how much of the DC blocker's output is kept
};

// After the tone sections the parallel mix and the decimation chain's input offset (boundary B); at the
// output (boundary G) the kept sub-samples through the DC blocker into `kept`.
template <size_t B, size_t G>
struct PostHook {
  PostInputs in;
  lanes::D2 b0{}, b1{}, b2{}, a1{}, a2{}, s1{}, s2{};  // the DC blocker of lanes 2 and 3, with double states

  static constexpr bool at(size_t b) { return b == B || b == G; }
  lanes::F4 operator()(size_t b, ptrdiff_t s, lanes::F4 v) {
    if (s < 0 || s >= in.n) return v;
    const size_t i = static_cast<size_t>(s) >> in.shift;
    if (b == B) {
      const lanes::F4 undriven = {0.0f, 0.0f, in.u[2 * s], in.u[2 * s + 1]};
      const lanes::F4 m = v * in.wet_gain[i] + undriven * in.dry[i];
      v = in.offset ? m + 1e-20f : m;
    }
    if (b == G && (static_cast<size_t>(s) & ((size_t{1} << in.shift) - 1)) == 0) {
      lanes::F4 k = __builtin_shufflevector(lanes::F4{}, v, 0, 1, 6, 7);
      const lanes::D2 x = {k[2], k[3]};
      const lanes::D2 out = b0 * x + s1;
      s1 = b1 * x - a1 * out + s2;
      s2 = b2 * x - a2 * out;
      const lanes::F4 y = {0.0f, 0.0f, static_cast<float>(out[0]), static_cast<float>(out[1])};
      const float share = in.dc_share[i];
      if (share >= 1.0f) {
        k = y;
      } else if (share > 0.0f) {
        k = k + (y - k) * share;
      }
      in.kept[2 * i] = k[2];
      in.kept[2 * i + 1] = k[3];
    }
    return v;
  }
};

// The tone sections (B pairs, padded), then, when G > B, the decimation chain, with the mix between and
// the DC blocker at the output.
template <size_t G, size_t B>
void run_post(const lanes::Cascade<6>& c, float* y, size_t total, const PostInputs& in, BiquadD& dc_l,
              BiquadD& dc_r) {
  lanes::Cascade<G> run;
  for (size_t k = 0; k < c.count && k < 2 * G; ++k) {
    if (c.left[k] == nullptr) {
      run.pad_to(k + 1);
    } else {
      run.add(*c.left[k], *c.right[k], c.pass[k], c.bias[k]);
    }
  }
  PostHook<B, G> hook{in};
  hook.b0 = lanes::D2{dc_l.b0, dc_r.b0};
  hook.b1 = lanes::D2{dc_l.b1, dc_r.b1};
  hook.b2 = lanes::D2{dc_l.b2, dc_r.b2};
  hook.a1 = lanes::D2{dc_l.a1, dc_r.a1};
  hook.a2 = lanes::D2{dc_l.a2, dc_r.a2};
  hook.s1 = lanes::D2{dc_l.s1, dc_r.s1};
  hook.s2 = lanes::D2{dc_l.s2, dc_r.s2};
  lanes::run_cascade(run, y, y, total, hook);
  dc_l.s1 = hook.s1[0];
  dc_r.s1 = hook.s1[1];
  dc_l.s2 = hook.s2[0];
  dc_r.s2 = hook.s2[1];
}

// run_post for the cascade's count of tone pairs (1 to 3), with `Extra` more pairs of the decimation chain
// after them.
template <size_t Extra>
void run_post_pairs(size_t pairs, const lanes::Cascade<6>& c, float* y, size_t total, const PostInputs& in,
                    BiquadD& dc_l, BiquadD& dc_r) {
  switch (pairs) {
    case 1:
      run_post<1 + Extra, 1>(c, y, total, in, dc_l, dc_r);
      break;
    case 2:
      run_post<2 + Extra, 2>(c, y, total, in, dc_l, dc_r);
      break;
    default:
      run_post<3 + Extra, 3>(c, y, total, in, dc_l, dc_r);
      break;
  }
}

// The sections after the curve, the parallel mix with the undriven oversampled input and the
// decimation chain in one wavefront, over `total` oversampled pairs of `y`. The low cut and the tone low
// pass run even while left out, so that their states are current when a glide brings them in: switching
// in a section with stale states would click.
template <uint8_t Mode>
void run_post_sections(std::array<SaturatorChannel, 2>& ch, float* y, size_t total, bool voiced, bool low_cut,
                       bool tilt, bool tone, const PostInputs& inputs) {
  SaturatorChannel& c0 = ch[0];
  SaturatorChannel& c1 = ch[1];
  lanes::Cascade<6> post;
  // While two curves crossfade, each ran its own voicing beside its curve.
  if (voiced && uses_emphasis(Mode)) post.add(c0.post, c1.post);
  if (voiced && uses_bump(Mode)) post.add(c0.bump, c1.bump);
  post.add(c0.low_cut, c1.low_cut, !low_cut);
  if (tilt) {
    post.add(c0.tilt_low, c1.tilt_low);
    post.add(c0.tilt_high, c1.tilt_high);
  }
  post.add(c0.tone, c1.tone, !tone);
  const size_t pairs = (post.count + 1) / 2;
  post.pad_to(2 * pairs);
  if (inputs.offset) {             // the offset is there exactly when the block resamples
    lanes::Cascade<6> all = post;  // the tone pairs, then the decimation chain
    for (size_t s = 0; s < c0.os.down.size(); ++s) all.add(c0.os.down[s], c1.os.down[s]);
    run_post_pairs<3>(pairs, all, y, total, inputs, c0.dc, c1.dc);
  } else {
    run_post_pairs<0>(pairs, post, y, total, inputs, c0.dc, c1.dc);
  }
}

}  // namespace

// [SECTION] Blocks

void Saturator::swap_switch_states() {
  size_t k = 0, d = 0;
  for (SaturatorChannel& c : ch_) {
    auto swap = [&](Biquad& b) {
      std::swap(b.s1, switch_states_[k++]);
      std::swap(b.s2, switch_states_[k++]);
    };
    for (Biquad* b : {&c.post, &c.bump, &c.low_cut, &c.tilt_low, &c.tilt_high, &c.tone}) swap(*b);
    for (Biquad& b : c.os.down) swap(b);
    std::swap(c.dc.s1, switch_dc_states_[d++]);
    std::swap(c.dc.s2, switch_dc_states_[d++]);
  }
}

void Saturator::share_voicing_states() {
  size_t k = 0;
  for (const SaturatorChannel& c : ch_) {
    switch_states_[k] = c.post.s1;
    switch_states_[k + 1] = c.post.s2;
    switch_states_[k + 2] = c.bump.s1;
    switch_states_[k + 3] = c.bump.s2;
    k += 2 * (6 + c.os.down.size());
  }
}

void Saturator::begin_switch(Block from, Block to) {
  if (switch_fade_ < 1.0f && to.low_cut == switch_from_.low_cut && to.tone == switch_from_.tone) {
    // Back where the fade came from: the two paths trade places and it turns round.
    swap_switch_states();
    switch_from_ = from;
    switch_fade_ = 1.0f - switch_fade_;
    return;
  }
  // No fade runs here: a switch that comes while one runs waits for its end.
  size_t k = 0, d = 0;
  for (SaturatorChannel& c : ch_) {
    auto keep = [&](const Biquad& b) {
      switch_states_[k++] = b.s1;
      switch_states_[k++] = b.s2;
    };
    for (const Biquad* b : {&c.post, &c.bump, &c.low_cut, &c.tilt_low, &c.tilt_high, &c.tone}) keep(*b);
    for (const Biquad& b : c.os.down) keep(b);
    switch_dc_states_[d++] = c.dc.s1;
    switch_dc_states_[d++] = c.dc.s2;
  }
  switch_from_ = from;
  switch_fade_ = 0.0f;
}

struct Saturator::Frames {
  const float *drive, *wet_gain, *dry, *fade, *dc_share;
  bool fading;  // the curves crossfade
};

// One span of up to kSpan frames with the same tone sections: every stage runs over the whole
// oversampled span, both channels interleaved, and each run of sections goes through as a wavefront.
template <uint8_t Mode>
void Saturator::run_block(float* l, float* r, size_t n, Block flags, Peaks& peaks) {
  float drive[kSpan], wet_gain[kSpan], dry[kSpan], out_gain[kSpan], fade[kSpan], dc_share[kSpan];
  bool fading = false;
  {
    float gain[kSpan], mix[kSpan];
    glide_block(drive_, drive, n);
    glide_block(auto_gain_, gain, n);
    glide_block(mix_, mix, n);
    glide_block(output_, out_gain, n);
    float f = crossfade_;
    const float step = crossfade_step_;
    const float dc_new = uses_dc_blocker(Mode) ? 1.0f : 0.0f;
    const float dc_old = uses_dc_blocker(previous_curve_) ? 1.0f : 0.0f;
    for (size_t i = 0; i < n; ++i) {
      if (f > 0.0f) f = std::max(0.0f, f - step);
      // The old path's share on an S-curve, so that neither the level nor its slope steps at either end.
      fade[i] = f * f * (3.0f - 2.0f * f);
      dc_share[i] = f > 0.0f ? dc_new + (dc_old - dc_new) * fade[i] : dc_new;
      fading = fading || f > 0.0f;
      wet_gain[i] = gain[i] * mix[i];
      dry[i] = 1.0f - mix[i];
    }
    crossfade_ = f;
  }
  const Frames g{drive, wet_gain, dry, fade, dc_share, fading};

  alignas(16) float kept[2 * kSpan];
  run_path<Mode>(ch_, static_cast<size_t>(factor_), l, r, n, flags, g, kept, peaks.drive);
  if (factor_fade_ < 1.0f) {
    // The old factor's path plays on, warm, on the same glides; the output fades across to the new one
    // once that has run unheard for a while.
    alignas(16) float kept_from[2 * kSpan];
    float drive_from = 0.0f;
    run_path<Mode>(from_ch_, static_cast<size_t>(other_factor(factor_)), l, r, n, from_flags_, g, kept_from,
                   drive_from);
    float p = factor_fade_;
    for (size_t i = 0; i < n; ++i) {
      p = std::min(p + crossfade_step_, 1.0f);
      const float w = p > 0.0f ? p * p * (3.0f - 2.0f * p) : 0.0f;
      kept[2 * i] = kept_from[2 * i] + (kept[2 * i] - kept_from[2 * i]) * w;
      kept[2 * i + 1] = kept_from[2 * i + 1] + (kept[2 * i + 1] - kept_from[2 * i + 1]) * w;
    }
    factor_fade_ = p;
  }

  Peaks pk = peaks;
  TapRing& ring = tap_shared->ring(0);
  for (size_t i = 0; i < n; ++i) {
    const float ol = kept[2 * i] * out_gain[i];
    const float orr = kept[2 * i + 1] * out_gain[i];
    pk.in = std::max({pk.in, std::fabs(l[i]), std::fabs(r[i])});
    pk.out = std::max({pk.out, std::fabs(ol), std::fabs(orr)});
    l[i] = ol;
    r[i] = orr;
    tap_ring_push(ring, (ol + orr) * 0.5f);
  }
  peaks = pk;
}

// Inlined: called apart, a span of a short block cost a third more outside its frames in half the runs.
template <uint8_t Mode>
[[gnu::always_inline]] inline void Saturator::run_path(std::array<SaturatorChannel, 2>& ch, size_t factor,
                                                       const float* l, const float* r, size_t n, Block flags,
                                                       const Frames& g, float* kept, float& drive_peak) {
  SaturatorChannel& c0 = ch[0];
  SaturatorChannel& c1 = ch[1];
  const size_t total = n * factor;
  const bool resampling = c0.os.factor >= 2;  // false only outside the filters' design range
  const float* drive = g.drive;
  const float* fade = g.fade;
  const bool fading = g.fading;
  // Interpolation input: the input scaled by the factor followed by zeros. Buffers hold left/right pairs.
  alignas(16) float x[2 * kMaxOversampled];
  alignas(16) float u[2 * kMaxOversampled];  // the oversampled input, for the dry part of the mix
  alignas(16) float y[2 * kMaxOversampled];
  const float scale = static_cast<float>(c0.os.factor);
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < factor; ++k) {
      const size_t j = 2 * (i * factor + k);
      if (resampling) {
        x[j] = (k == 0 ? l[i] * scale : 0.0f) + 1e-20f;
        x[j + 1] = (k == 0 ? r[i] * scale : 0.0f) + 1e-20f;
      } else {
        x[j] = l[i];
        x[j + 1] = r[i];
      }
    }
  }
  const unsigned shift = factor == 4 ? 2 : 1;

  // The interpolation chain, the drive and the emphasis in one wavefront; while the curves crossfade,
  // each curve's voicing runs with it below.
  const bool emphasis = uses_emphasis(Mode) && !fading;
  DriveHook drive_hook{u, drive, shift, static_cast<ptrdiff_t>(total)};
  if (resampling) {
    lanes::Cascade<4> up;
    for (size_t s = 0; s < c0.os.up.size(); ++s) up.add(c0.os.up[s], c1.os.up[s]);
    if (emphasis) {
      up.add(c0.pre, c1.pre);
      lanes::run_cascade(up, x, y, total, drive_hook);
    } else {
      lanes::Cascade<3> up3;
      for (size_t s = 0; s < 6; ++s) up3.add(*up.left[s], *up.right[s]);
      lanes::run_cascade(up3, x, y, total, drive_hook);
    }
  } else {
    for (size_t j = 0; j < 2 * total; ++j) u[j] = x[j];
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 2 * i * factor; j < 2 * (i + 1) * factor; ++j) y[j] = u[j] * drive[i];
    }
    if (emphasis) {
      lanes::Cascade<1> pre;
      pre.add(c0.pre, c1.pre);
      lanes::run_cascade(pre, y, total);
    }
  }
  drive_peak = peak_of(y, 2 * total, drive_peak);

  if (fading) {
    // The old and the new curve each with its own voicing, the old one's sections warm from before the
    // change: swapping the voicing at once, from cleared states, would click.
    const uint8_t previous = previous_curve_;
    for (size_t i = 0; i < n; ++i) {
      const float c = fade[i];
      for (size_t j = 2 * i * factor; j < 2 * (i + 1) * factor; ++j) {
        SaturatorChannel& cj = ch[j & 1];
        const float p = y[j];
        float v = sat::shape<Mode>(uses_emphasis(Mode) ? cj.pre.process(p) : p);
        if constexpr (uses_emphasis(Mode)) v = cj.post.process(v);
        if constexpr (uses_bump(Mode)) v = cj.bump.process(v);
        float w = saturation_curve(previous, uses_emphasis(previous) ? cj.old_pre.process(p) : p);
        if (uses_emphasis(previous)) w = cj.old_post.process(w);
        if (uses_bump(previous)) w = cj.old_bump.process(w);
        y[j] = c > 0.0f ? v * (1.0f - c) + w * c : v;
      }
    }
  } else {
    // 2 * total is a multiple of four: the factor is 2 or 4.
    sat::shape_block<Mode>(y, x, 2 * total);
  }

  const PostInputs inputs{u,          g.wet_gain, g.dry, kept, shift, static_cast<ptrdiff_t>(total),
                          resampling, g.dc_share};
  if (&ch == &ch_ && switch_fade_ < 1.0f) {
    // The path the switched section left runs on its own states beside the new one, and the output
    // fades across from it.
    alignas(16) float y_from[2 * kMaxOversampled];
    alignas(16) float kept_from[2 * kSpan];
    std::copy(y, y + 2 * total, y_from);
    PostInputs from = inputs;
    from.kept = kept_from;
    // Both paths' voicing takes the same input; a curve fade runs it on the current path's alone, and the
    // other's would come back from where the fade began.
    share_voicing_states();
    swap_switch_states();
    run_post_sections<Mode>(ch, y_from, total, !fading, switch_from_.low_cut, flags.tilt, switch_from_.tone,
                            from);
    swap_switch_states();
    run_post_sections<Mode>(ch, y, total, !fading, flags.low_cut, flags.tilt, flags.tone, inputs);
    float p = switch_fade_;
    for (size_t i = 0; i < n; ++i) {
      p = std::min(p + switch_fade_step_, 1.0f);
      const float w = p * p * (3.0f - 2.0f * p);
      kept[2 * i] = kept_from[2 * i] + (kept[2 * i] - kept_from[2 * i]) * w;
      kept[2 * i + 1] = kept_from[2 * i + 1] + (kept[2 * i + 1] - kept_from[2 * i + 1]) * w;
    }
    switch_fade_ = p;
  } else {
    run_post_sections<Mode>(ch, y, total, !fading, flags.low_cut, flags.tilt, flags.tone, inputs);
  }
}

void Saturator::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  // What waited for a fade's end: the curve first, then the factor.
  if (requested_curve_ != curve_ && !(crossfade_ > 0.0f) && !(factor_fade_ < 1.0f)) take_requested_curve();
  if (requested_factor_ != factor_ && !fade_running()) change_factor(requested_factor_, true);
  if ((crossfade_ > 0.0f || factor_fade_ < 1.0f) && n > 0) fade_played_ = true;
  Peaks peaks;
  // The tone glides step and may redesign every 32 frames, counted across calls; the frames between two
  // redesigns are processed together.
  size_t span_start = 0, span_len = 0;
  Block span_flags{};
  auto flush = [&] {
    if (span_len == 0) return;
    float* l = left.data() + span_start;
    float* r = right.data() + span_start;
    switch (curve_) {
      case 0:
        run_block<0>(l, r, span_len, span_flags, peaks);
        break;
      case 1:
        run_block<1>(l, r, span_len, span_flags, peaks);
        break;
      case 2:
        run_block<2>(l, r, span_len, span_flags, peaks);
        break;
      case 3:
        run_block<3>(l, r, span_len, span_flags, peaks);
        break;
      case 4:
        run_block<4>(l, r, span_len, span_flags, peaks);
        break;
      case 5:
        run_block<5>(l, r, span_len, span_flags, peaks);
        break;
      case 6:
        run_block<6>(l, r, span_len, span_flags, peaks);
        break;
      case 7:
        run_block<7>(l, r, span_len, span_flags, peaks);
        break;
      default:
        run_block<8>(l, r, span_len, span_flags, peaks);
        break;
    }
    span_len = 0;
  };
  for (size_t start = 0; start < n;) {
    float values[3];
    if (tone_cadence_.due(kBlock) && step_tone(values, false)) {
      flush();
      apply_tone(values);
    }
    const size_t m = tone_cadence_.take(n - start);
    bool waiting = false;
    Block flags = switched_flags(waiting);
    if (span_len > 0 && (waiting || span_len + m > kSpan || flags.low_cut != span_flags.low_cut ||
                         flags.tilt != span_flags.tilt || flags.tone != span_flags.tone)) {
      flush();
      flags = switched_flags(waiting);  // the fade may have ended in the span
    }
    if (span_len == 0) {
      span_start = start;
      span_flags = flags;
      // The low cut and the tone low pass are not identities where they switch: their output fades.
      if (ran_ && (flags.low_cut != ran_flags_.low_cut || flags.tone != ran_flags_.tone)) {
        begin_switch(ran_flags_, flags);
      }
      if (ran_ && ran_flags_.tilt && !flags.tilt) {
        // Left out the shelves stand still; at rest they come back as the identities they are near 0 dB.
        for (SaturatorChannel& c : ch_) {
          c.tilt_low.reset();
          c.tilt_high.reset();
        }
      }
      ran_flags_ = flags;
      ran_ = true;
    }
    span_len += m;
    start += m;
  }
  flush();
  tap_shared->set_slot(0, peaks.in);
  tap_shared->set_slot(1, peaks.out);
  tap_shared->set_slot(2, peaks.drive);
  // The logarithm only while the gain moves.
  if (std::bit_cast<uint32_t>(auto_gain_.value) != std::bit_cast<uint32_t>(auto_gain_shown_)) {
    auto_gain_shown_ = auto_gain_.value;
    auto_gain_db_ = gain_to_db_log10(auto_gain_shown_, 1e-6f);
  }
  tap_shared->set_slot(3, auto_gain_db_);
}

void Saturator::reset() {
  for (auto* path : {&ch_, &from_ch_}) {
    for (SaturatorChannel& c : *path) {
      for (Biquad& b : c.os.up) b.reset();
      for (Biquad& b : c.os.down) b.reset();
      for (Biquad* b : {&c.tilt_low, &c.tilt_high, &c.pre, &c.post, &c.bump, &c.low_cut, &c.tone}) b->reset();
      c.dc.reset();
      for (Biquad* b : {&c.old_pre, &c.old_post, &c.old_bump}) b->reset();
    }
  }
  factor_fade_ = 1.0f;
  if (requested_factor_ != factor_) change_factor(requested_factor_, false);
  crossfade_ = 0.0f;
  if (requested_curve_ != curve_) {
    previous_curve_ = curve_ = requested_curve_;
    design_voicing();
    auto_gain_.set(saturator_auto_gain(curve_, drive_gain_, auto_on_));
  }
  switch_fade_ = 1.0f;
  ran_ = false;
  tone_cadence_.restart();
}

void Saturator::settle() {
  factor_fade_ = 1.0f;
  if (requested_factor_ != factor_) change_factor(requested_factor_, false);
  if (requested_curve_ != curve_) {
    previous_curve_ = curve_ = requested_curve_;
    design_voicing();
    auto_gain_.set(saturator_auto_gain(curve_, drive_gain_, auto_on_));
  }
  for (OnePoleSmoother* s : {&drive_, &auto_gain_, &mix_, &output_}) s->snap();
  jump_tone();
  crossfade_ = 0.0f;
  switch_fade_ = 1.0f;
  ran_ = false;  // the sections stand where the glides' targets put them, with no fade
}

std::unique_ptr<Device> make_saturator_device() {
  auto device = std::make_unique<Saturator>();
  device->set_sample_rate(48000.0f, 1024);
  return device;
}

}  // namespace vq
