// Retro processing in module order: noise, wobble delay (Catmull-Rom read), distortion at twice the rate,
// crusher, four-line room, tape with dropouts, tone and the dry/wet mix; each module a pass over a block.
// Index of sections:
// [SECTION] Helpers            (powers of two, phase wrap, interpolation)
// [SECTION] Set-up             (tone and tape designs, rate, parameters)
// [SECTION] Block helpers      (noise generator, subnormal steps, lane sections, gain hook)
// [SECTION] The block          (the block in spans)
// [SECTION] Front passes       (glides, noise draws and their filters, noise meter, wobble line)
// [SECTION] Back passes        (crusher, room, distortion, tape, tone, mix)
// [SECTION] Reset and factory  (state at rest, the device)
#include "engine/dsp/colour/retro/retro.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/dsp/colour/colour_common.h"
#include "engine/dsp/colour/section_lanes.h"
#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/exp_log_lanes.h"
#include "engine/dsp/common/fast_tanh.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/dsp/common/libm_blocks.h"
#include "engine/dsp/common/waveshapes.h"
#include "engine/dsp/common/xorshift.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 14> kRows = {
    "noise",   "noise_type", "wobble",   "wobble_rate_hz", "distort",   "digital", "bits",
    "rate_hz", "space",      "magnetic", "tone",           "magnitude", "mix",     "output_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

constexpr size_t kBlock = 32;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kTiny = 1e-20f;
constexpr float kOff = 1e-4f;  // module levels at or below this cost nothing
constexpr float kSpaceSeconds[4] = {0.0137f, 0.0193f, 0.0239f, 0.0291f};

// [SECTION] Helpers

uint64_t next_power_of_two(uint64_t v) {
  uint64_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// phase - floor(phase), without the floor while the phase is already inside (0, 1).
float wrap(float phase) { return phase > 0.0f && phase < 1.0f ? phase : phase - std::floor(phase); }

// Both channels at once (T a two-lane vector), both of two frames (four lanes, t by lane) or one.
template <typename T, typename S>
T catmull_rom(T xm1, T x0, T x1, T x2, S t) {
  return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) +
                                            t * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1))));
}

}  // namespace

Retro::Retro()
    : BoundDevice(3, 1),
      tone_cache_(std::numeric_limits<float>::quiet_NaN()),
      magnetic_cache_(std::numeric_limits<float>::quiet_NaN()) {
  bound = ParamBinding("retro", kRows, ParamPolicy::AsGiven);
  meters[0].hold_last_value();
}

// [SECTION] Set-up

void Retro::design_tone(float t) {
  tone_low_pass_on_ = t < -0.01f;
  tone_high_pass_on_ = t > 0.01f;
  // A section fading in from out starts from rest rather than from states it had long ago.
  for (RetroChannel& c : ch_) {
    if (tone_low_pass_on_ && tone_low_pass_fade_ == 0.0f) c.tone_low_pass.reset();
    if (tone_high_pass_on_ && tone_high_pass_fade_ == 0.0f) c.tone_high_pass.reset();
  }
  float lp_hz = 20000.0f, hp_hz = 10.0f;
  if (t < 0.0f) {
    lp_hz = 20000.0f * std::pow(0.08f, -t);
  } else {
    hp_hz = 10.0f * std::pow(60.0f, t);
  }
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, rate_, lp_hz, color::kQ707, 0.0f);
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, rate_, hp_hz, color::kQ707, 0.0f);
  for (RetroChannel& c : ch_) {
    color::set_coeffs(c.tone_low_pass, lp);
    color::set_coeffs(c.tone_high_pass, hp);
  }
}

void Retro::design_magnetic(float g) {
  const BiquadCoeffs lp =
      biquad_design(BiquadShape::LowPass, rate_, 20000.0f * std::pow(0.45f, g), 0.6f, 0.0f);
  const BiquadCoeffs bump = biquad_design(BiquadShape::Peak, rate_, 85.0f, 1.1f, 4.0f * g);
  for (RetroChannel& c : ch_) {
    color::set_coeffs(c.tape_low_pass, lp);
    color::set_coeffs(c.head_bump, bump);
  }
}

void Retro::end_tone_fades() {
  tone_low_pass_fade_ = tone_low_pass_on_ ? 1.0f : 0.0f;
  tone_high_pass_fade_ = tone_high_pass_on_ ? 1.0f : 0.0f;
}

bool Retro::tone_fading() const {
  return tone_low_pass_fade_ != (tone_low_pass_on_ ? 1.0f : 0.0f) ||
         tone_high_pass_fade_ != (tone_high_pass_on_ ? 1.0f : 0.0f);
}

void Retro::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  rate_ = rate;
  // At least four points, so the interpolation taps stay distinct even at absurdly low rates.
  const uint64_t n =
      std::max<uint64_t>(4, next_power_of_two(saturate_cast<uint64_t>(std::floor(0.02 * rate))));
  for (auto* line : {&wobble_, &dry_}) line->assign(2 * n, 0.0f);
  mask_ = n - 1;
  write_ = 0;
  base_delay_ = std::min<uint64_t>(round_saturate<uint64_t>(0.006 * static_cast<double>(rate)), n - 3);
  previous_delay_ = static_cast<float>(base_delay_);
  // A wobble level below this moves the delay by under a quarter of the base delay's last place (the
  // wow, drift and flutter terms add up to at most 3.7), so the delay rounds to the base whatever they are.
  const float base = static_cast<float>(base_delay_);
  wobble_still_ =
      base > 0.0f ? 0.25f * (std::nextafter(base, 2.0f * base) - base) / (4.0f * 0.001f * rate) : 0.0f;
  for (size_t k = 0; k < space_.size(); ++k) {
    space_[k].assign(std::max<uint64_t>(1, saturate_cast<uint64_t>(std::floor(kSpaceSeconds[k] * rate))),
                     0.0f);
    space_index_[k] = 0;
  }

  const BiquadCoeffs hiss_hp = biquad_design(BiquadShape::HighPass, rate, 1800.0f, 0.6f, 0.0f);
  const BiquadCoeffs hiss_hs = biquad_design(BiquadShape::HighShelf, rate, 7000.0f, 0.6f, 4.0f);
  const BiquadCoeffs crackle = biquad_design(BiquadShape::BandPass, rate, 2500.0f, 0.5f, 0.0f);
  const BiquadCoeffs rumble = biquad_design(BiquadShape::LowPass, rate, 28.0f, color::kQ707, 0.0f);
  for (RetroChannel& c : ch_) {
    color::set_coeffs(c.hiss_high_pass, hiss_hp);
    color::set_coeffs(c.hiss_shelf, hiss_hs);
    color::set_coeffs(c.crackle, crackle);
    color::set_coeffs(c.rumble, rumble);
    oversampler_prepare(c.os, rate, 2);
  }

  const float per_sample = smoother_coefficient(0.025f, rate);
  for (OnePoleSmoother& s : glide_) s.coeff = per_sample;
  glide_[kTransport].coeff = smoother_coefficient(0.06f, rate);
  tone_.coeff = smoother_coefficient(0.025f, rate, static_cast<float>(kBlock));
  drift_coefficient_ = smoother_coefficient(0.35f, rate);
  dropout_coefficient_ = smoother_coefficient(0.015f, rate);
  space_pole_ = std::exp(-kTwoPi * 2600.0f / rate);

  tone_fade_step_ = 1.0f / (0.01f * rate);
  tone_cache_ = std::numeric_limits<float>::quiet_NaN();
  magnetic_cache_ = std::numeric_limits<float>::quiet_NaN();
  design_tone(tone_.value);
  end_tone_fades();
  design_magnetic(glide_[kMagnetic].value);
  design_cadence_.restart();
  distort_fade_step_ = 1.0f / (0.005f * rate);
  space_fill_step_ = 1.0f / (0.01f * rate);
  distort_fresh_ = true;
  prepare_meters(rate);
}

void Retro::apply_params() {
  const ParamBinding& p = bound;
  const float magnitude = std::clamp(static_cast<float>(p[row("magnitude")]), 0.0f, 1.0f);
  struct Level {
    size_t row;
    Glide glide;
  };
  constexpr Level kLevels[] = {{row("noise"), kNoise},     {row("wobble"), kWobble},
                               {row("distort"), kDistort}, {row("digital"), kDigital},
                               {row("space"), kSpace},     {row("magnetic"), kMagnetic}};
  for (const Level& l : kLevels) {
    glide_[l.glide].set(std::clamp(static_cast<float>(p[l.row]), 0.0f, 1.0f) * magnitude);
  }
  noise_type_ =
      static_cast<uint8_t>(std::clamp(round_saturate<int>(static_cast<float>(p[row("noise_type")])), 0, 3));
  wow_rate_ = std::clamp(static_cast<float>(p[row("wobble_rate_hz")]), 0.05f, 8.0f);
  glide_[kBits].set(std::clamp(static_cast<float>(p[row("bits")]), 2.0f, 24.0f));
  glide_[kRate].set(std::max(static_cast<float>(p[row("rate_hz")]), 100.0f));
  glide_[kMix].set(std::clamp(static_cast<float>(p[row("mix")]), 0.0f, 1.0f));
  glide_[kOutput].set(db_to_gain_pow(static_cast<float>(p[row("output_db")])));
  tone_.set(std::clamp(static_cast<float>(p[row("tone")]), -1.0f, 1.0f));
}

uint32_t Retro::latency() const { return saturate_cast<uint32_t>(static_cast<double>(base_delay_)); }

// [SECTION] Block helpers

namespace {

// The 32-bit xorshift generator, held in a local for the length of a block.
struct Xorshift {
  uint32_t x;
  uint32_t draw() { return xorshift_draw(x); }
  float bipolar() { return static_cast<float>(draw() >> 8) * (1.0f / 8388608.0f) - 1.0f; }
  float unipolar() { return (bipolar() + 1.0f) * 0.5f; }
};

// Whether a value is zero or below the normal range. A vinyl click decays by 0.86 per sample until it
// sticks at the smallest subnormal, and arithmetic on subnormals is many times slower than normal.
bool subnormal(float a) { return (std::bit_cast<uint32_t>(a) & 0x7f800000u) == 0; }

// a * f exactly as the multiplication rounds it, for a subnormal a and 0 < f <= 1, in integer steps: the
// product stays a multiple of 2^-149 (or becomes the smallest normal, which the same bits encode).
float scale_subnormal(float a, float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(a);
  const double k = static_cast<double>(bits & 0x7fffffu) * static_cast<double>(f);  // exact
  const double rounded = (k + 0x1p52) - 0x1p52;  // to nearest, ties to even
  return std::bit_cast<float>((bits & 0x80000000u) | static_cast<uint32_t>(rounded));
}

// The section's states as though x had been its input for ever (its gain at 0 Hz on x out).
void rest_on(Biquad& b, float x) {
  const float y = x * (b.b0 + b.b1 + b.b2) / (1.0f + b.a1 + b.a2);
  b.s1 = y - b.b0 * x;
  b.s2 = b.b2 * x - b.a2 * y;
}

// Four independent sections, one per lane, held in registers for a loop that steps them as its inputs come.
struct LaneSections {
  Biquad* const (&s)[4];
  lanes::F4 b0, b1, b2, a1, a2, s1, s2;
  explicit LaneSections(Biquad* const (&sections)[4])
      : s(sections),
        b0{s[0]->b0, s[1]->b0, s[2]->b0, s[3]->b0},
        b1{s[0]->b1, s[1]->b1, s[2]->b1, s[3]->b1},
        b2{s[0]->b2, s[1]->b2, s[2]->b2, s[3]->b2},
        a1{s[0]->a1, s[1]->a1, s[2]->a1, s[3]->a1},
        a2{s[0]->a2, s[1]->a2, s[2]->a2, s[3]->a2},
        s1{s[0]->s1, s[1]->s1, s[2]->s1, s[3]->s1},
        s2{s[0]->s2, s[1]->s2, s[2]->s2, s[3]->s2} {}
  // Fused, the first state adds its input terms before the output's, so that only one multiply-add waits
  // on the output.
  template <bool Fused>
  lanes::F4 step(lanes::F4 x) {
    const lanes::F4 y = b0 * x + s1;
    s1 = Fused ? (b1 * x + s2) - a1 * y : b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
  // The states back into the sections.
  void store() {
    for (size_t k = 0; k < 4; ++k) {
      s[k]->s1 = s1[k];
      s[k]->s2 = s2[k];
    }
  }
};

// The distortion's curve over the sub-samples of a run's frames (the decimation adds the bias), and its
// AVX2 build, which the oversampler calls where the processor has it.
struct DistortCurve {
  const float* ks;
  const float* makeups;
  const float* level;
};
[[gnu::always_inline]] inline void distort_curve(void* context, size_t first, float* pairs, size_t frames) {
  const DistortCurve& c = *static_cast<const DistortCurve*>(context);
  alignas(16) float arg[4 * kOversampledPiece], scratch[4 * kOversampledPiece];
  for (size_t i = 0; i < frames; ++i) lanes::store(arg + 4 * i, c.ks[first + i] * lanes::load(pairs + 4 * i));
  fast_tanh_block(arg, scratch, 4 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const float dist = c.level[first + i];
    const lanes::F4 x = lanes::load(pairs + 4 * i);
    lanes::store(pairs + 4 * i, lanes::load(arg + 4 * i) * dist * c.makeups[first + i] + (1.0f - dist) * x);
  }
}
void distort_curve_plain(void* context, size_t first, float* pairs, size_t frames) {
  distort_curve(context, first, pairs, frames);
}
#if VQ_DISPATCH_X86
VQ_TARGET_AVX2 __attribute__((flatten)) void distort_curve_avx2(void* context, size_t first, float* pairs,
                                                                size_t frames) {
  distort_curve(context, first, pairs, frames);
}

// Eight lanes pass by value only between always-inlined functions (the warning stays off to the end of
// the file, where the templates are instantiated).
#pragma GCC diagnostic ignored "-Wpsabi"

// The fused build's curve: the kit's lane tanh, two frames in eight lanes, with each frame's drive and the
// gains of the curve and of its input.
struct FusedCurve {
  const float* ks;
  const float* wet;
  const float* dry;
};
// The helpers that pass eight lanes by value carry no target of their own: they are inlined into the
// AVX2 and FMA functions that call them, which take only pointers (a vector passed across a change of
// target would change the calling convention).

// v[0] in the low four lanes, v[1] in the high four, by broadcasts (lanes written one by one stall the load).
[[gnu::always_inline]] inline lanes::F8 spread_pair(const float* v) {
  return __builtin_shufflevector(lanes::splat(v[0]), lanes::splat(v[1]), 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline void distort_curve_fused_body(const FusedCurve& c, size_t first, float* pairs,
                                                            size_t frames) {
  const float* ks = c.ks + first;
  const float* wet = c.wet + first;
  const float* dry = c.dry + first;
  size_t i = 0;
  for (; i + 2 <= frames; i += 2) {
    using F8 = lanes::F8;
    F8 x;
    std::memcpy(&x, pairs + 4 * i, sizeof x);
    const F8 y =
        tanh_rational_lanes<8>(spread_pair(ks + i) * x) * spread_pair(wet + i) + spread_pair(dry + i) * x;
    std::memcpy(pairs + 4 * i, &y, sizeof y);
  }
  for (; i < frames; ++i) {
    const lanes::F4 x = lanes::load(pairs + 4 * i);
    lanes::store(pairs + 4 * i, tanh_rational_lanes<4>(ks[i] * x) * wet[i] + dry[i] * x);
  }
}
VQ_TARGET_AVX2_FMA void distort_curve_fused(void* context, size_t first, float* pairs, size_t frames) {
  distort_curve_fused_body(*static_cast<const FusedCurve*>(context), first, pairs, frames);
}
#endif

#if VQ_DISPATCH_X86
// The tape's curve on lanes of left/right pairs, each lane with its frame's drive, make-up and amount.
template <int W>
[[gnu::always_inline]] inline typename lanes::Wide<W>::F tape_curve(typename lanes::Wide<W>::F x,
                                                                    typename lanes::Wide<W>::F k,
                                                                    typename lanes::Wide<W>::F makeup,
                                                                    typename lanes::Wide<W>::F amount) {
  const auto tt = k * x;
  const auto y = tanh_rational_lanes<W>(tt + 0.05f * tt * tt / (tt * tt + 1.0f));
  return (y * makeup - x) * amount + x + kTiny;
}

// v[0 .. 3] each over two lanes, by a permutation (lanes written one by one stall the load).
[[gnu::always_inline]] inline lanes::F8 spread_four(const float* v) {
  const lanes::F4 x = lanes::load(v);
  return __builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3);
}

// The fused build's tape curve on m left/right pairs in place, at amount min(level, 1): four frames in
// eight lanes, then two in four, and an odd last one padded in a copy.
[[gnu::always_inline]] inline void tape_curve_fused_body(float* wet, const float* ks, const float* makeups,
                                                         const float* level, size_t m) {
  using lanes::F4;
  using lanes::F8;
  size_t u = 0;
  for (; u + 4 <= m; u += 4) {
    F8 x;
    std::memcpy(&x, wet + 2 * u, sizeof x);
    const F8 lv = spread_four(level + u);
    const F8 amount = 1.0f < lv ? F8{} + 1.0f : lv;
    x = tape_curve<8>(x, spread_four(ks + u), spread_four(makeups + u), amount);
    std::memcpy(wet + 2 * u, &x, sizeof x);
  }
  auto pair = [](float a, float b) { return F4{a, a, b, b}; };
  for (; u + 2 <= m; u += 2) {
    const F4 amount = pair(std::min(level[u], 1.0f), std::min(level[u + 1], 1.0f));
    lanes::store(wet + 2 * u, tape_curve<4>(lanes::load(wet + 2 * u), pair(ks[u], ks[u + 1]),
                                            pair(makeups[u], makeups[u + 1]), amount));
  }
  if (u < m) {
    alignas(16) float last[4] = {wet[2 * u], wet[2 * u + 1], 0.0f, 0.0f};
    const F4 amount = pair(std::min(level[u], 1.0f), 0.0f);
    lanes::store(last, tape_curve<4>(lanes::load(last), pair(ks[u], 0.0f), pair(makeups[u], 0.0f), amount));
    wet[2 * u] = last[0];
    wet[2 * u + 1] = last[1];
  }
}
VQ_TARGET_AVX2_FMA void tape_curve_fused(float* wet, const float* ks, const float* makeups,
                                         const float* level, size_t m) {
  tape_curve_fused_body(wet, ks, makeups, level, m);
}

// v[i] = sin v[i] for i < n <= kBlock, in place (a call of its own: the passes that call it have no target).
[[gnu::always_inline]] inline void sin_fused_body(float* v, size_t n) {
  alignas(32) float pad[kBlock] = {};
  std::copy_n(v, n, pad);
  for (size_t i = 0; i < n; i += 8) {
    lanes::F8 x;
    std::memcpy(&x, pad + i, sizeof x);
    x = sin_lanes<8>(x);
    std::memcpy(pad + i, &x, sizeof x);
  }
  std::copy_n(pad, n, v);
}
VQ_TARGET_AVX2_FMA void sin_fused(float* v, size_t n) { sin_fused_body(v, n); }
#endif

// The oversampled values as they come (warming the filters up).
void keep_shape(void*, size_t, float*, size_t) {}

// Multiplies the sample's pair by its frame's gain (a dropout gain) at one pair boundary.
template <size_t B>
struct GainHook {
  const float* gain;
  ptrdiff_t n;
  static constexpr bool at(size_t b) { return b == B; }
  lanes::F4 operator()(size_t, ptrdiff_t s, lanes::F4 v) { return s < 0 || s >= n ? v : v * gain[s]; }
};

}  // namespace

// [SECTION] The block

// The passes are inlined into the block's two builds below.
#define VQ_RETRO_PASS __attribute__((always_inline)) inline

namespace {

// One frame through one tone section: all of it while it is in, none while out, and in between (after a
// switch, 10 ms) its output mixed with its input, as it is not an identity where it switches.
VQ_RETRO_PASS void tone_section(bool on, float& fade, float step, Biquad& l, Biquad& r, float& left,
                                float& right) {
  const float target = on ? 1.0f : 0.0f;
  if (fade == target) {
    if (on) {
      left = l.process(left + kTiny);
      right = r.process(right + kTiny);
    }
    return;
  }
  fade = on ? std::min(fade + step, 1.0f) : std::max(fade - step, 0.0f);
  const float w = fade * fade * (3.0f - 2.0f * fade);
  const float yl = l.process(left + kTiny), yr = r.process(right + kTiny);
  left += (yl - left) * w;
  right += (yr - right) * w;
}

}  // namespace

VQ_RETRO_PASS void Retro::tone_frame(float& left, float& right) {
  tone_section(tone_low_pass_on_, tone_low_pass_fade_, tone_fade_step_, ch_[0].tone_low_pass,
               ch_[1].tone_low_pass, left, right);
  tone_section(tone_high_pass_on_, tone_high_pass_fade_, tone_fade_step_, ch_[0].tone_high_pass,
               ch_[1].tone_high_pass, left, right);
}

template <bool Fused>
VQ_RETRO_PASS void Retro::process_body(std::span<float> left, std::span<float> right,
                                       const ProcessContext& ctx) {
  if (wobble_.empty()) return;
  const size_t n = std::min(left.size(), right.size());
  glide_[kTransport].set(ctx.playing ? 1.0f : 0.0f);
  Peaks peaks;
  Span span;
  for (size_t start = 0; start < n; start += kSpan) {
    const size_t len = std::min(kSpan, n - start);
    float* l = left.data() + start;
    float* r = right.data() + start;
    // The tone and tape sections are redesigned (when due) every 32 frames; what comes before them in
    // the chain does not use them, so it runs for the whole span first.
    struct Design {
      size_t at;
      bool tone, tone_first, magnetic;
      float tone_value, magnetic_value;
    } designs[kSpan / kBlock] = {};
    size_t design_count = 0;
    for (size_t off = 0; off < len;) {
      if (design_cadence_.due(kBlock)) {
        Design& d = designs[design_count++];
        d.at = off;
        const float tone = tone_.step();
        if (std::isnan(tone_cache_) || std::fabs(tone - tone_cache_) > 1e-4f) {
          d.tone_first = std::isnan(tone_cache_);
          tone_cache_ = tone;
          d.tone = true;
          d.tone_value = tone;
        }
        const float magnetic_now = glide_[kMagnetic].value;
        if (std::isnan(magnetic_cache_) || std::fabs(magnetic_now - magnetic_cache_) > 1e-4f) {
          magnetic_cache_ = magnetic_now;
          d.magnetic = true;
          d.magnetic_value = magnetic_now;
        }
      }
      const size_t m = design_cadence_.take(len - off);
      front_block<Fused>(l + off, r + off, m, span, off, peaks);
      off += m;
    }
    distort_span<Fused>(span.wet, span.g[kDistort], len);
    size_t from = 0;
    for (size_t b = 0; b < design_count; ++b) {
      const Design& d = designs[b];
      if (!d.tone && !d.magnetic) continue;
      back_run<Fused>(l, r, span, from, d.at, peaks);
      from = d.at;
      if (d.tone) design_tone(d.tone_value);
      if (d.tone_first) end_tone_fades();  // the first design after a new rate has nothing to fade from
      if (d.magnetic) design_magnetic(d.magnetic_value);
    }
    back_run<Fused>(l, r, span, from, len, peaks);
  }
  // A huge input can overflow the tape's filters and lines for good: start them afresh.
  if (!block_finite(left.first(n)) || !block_finite(right.first(n))) reset();
  tap_shared->set_slot(0, pitch_cents_);
  tap_shared->set_slot(1, dropout_gain_);
  tap_shared->set_slot(2, peaks.noise);
  tap_shared->set_slot(3, peaks.in);
  tap_shared->set_slot(4, peaks.out);
}

// [SECTION] Front passes

// One block's values between the front passes, by frame (or, for the noise inputs, by noisy frame).
struct Retro::FrontFrames {
  alignas(
      16) float noise_in[4 * kBlock];  // crackle: band pass and rumble outputs, left then right; hiss: two
  float click[kBlock], weight_l[kBlock], weight_r[kBlock], noise_gain[kBlock], hum_theta[kBlock];
  float wow[kBlock], flutter[kBlock], drift[kBlock], dropout_depth[kBlock];
  size_t noisy[kBlock];  // the frames with noise, in order
  size_t noisy_count = 0;
  float noise_l[kBlock], noise_r[kBlock];  // zero where a frame has no noise
  float cents[kBlock];
};

// The front of one block, in passes: the glides, everything that draws from the noise generator (in
// frame order), the noise filters and the wobble line, into the span at frame `off`.
template <bool Fused>
VQ_RETRO_PASS void Retro::front_block(const float* left, const float* right, size_t m, Span& span, size_t off,
                                      Peaks& peaks) {
  float* g[kGlides];
  for (size_t k = 0; k < kGlides; ++k) {
    g[k] = span.g[k] + off;
    glide_block(glide_[k], g[k], m);
  }
  FrontFrames f;
  front_controls<Fused>(g, m, span.dropout + off, f);
  front_noise(f, m, peaks);
  front_wobble<Fused>(left, right, g, m, span.wet + 2 * off, span.dry + 2 * off, f);
}

// Everything that draws from the noise generator, in frame order: clicks, noise inputs, hum phase, drift
// and dropouts; and the wow and flutter phases.
template <bool Fused>
VQ_RETRO_PASS void Retro::front_controls(float* const* g, size_t m, float* dropout, FrontFrames& f) {
  const float rate = rate_;
  const float inv_rate = 1.0f / rate;
  Xorshift rng{rng_};
  float click_level = click_level_, click_weight[2] = {click_weight_[0], click_weight_[1]};
  float hum_phase = hum_phase_, wow_phase = wow_phase_, flutter_phase = flutter_phase_;
  float drift_target = drift_target_, drift0 = drift_[0], drift1 = drift_[1];
  uint32_t drift_countdown = drift_countdown_, dropout_countdown = dropout_countdown_;
  float dropout_target = dropout_target_, dropout_gain = dropout_gain_;
  const float wow_rate = wow_rate_, drift_coefficient = drift_coefficient_;
  const float dropout_coefficient = dropout_coefficient_;
  const uint8_t noise_type = noise_type_;
  Biquad* const crackle_sections[4] = {&ch_[0].crackle, &ch_[0].rumble, &ch_[1].crackle, &ch_[1].rumble};
  LaneSections crackle(crackle_sections);
  for (size_t u = 0; u < m; ++u) {
    const float noise = g[kNoise][u];
    const float transport = g[kTransport][u];
    if (noise > kOff && transport > kOff) {
      const size_t q = f.noisy_count++;
      f.noisy[q] = u;
      f.noise_gain[q] = noise * transport;
      if (noise_type == 0) {
        float amplitude = click_level;
        if (rng.unipolar() < (14.0f * noise + 1.5f) * inv_rate) {
          const float u1 = rng.unipolar();
          amplitude = 0.5f * u1 * u1 * u1 + 0.08f;
          if (!(rng.bipolar() > 0.0f)) amplitude = -amplitude;
          click_weight[0] = 0.6f + 0.4f * rng.unipolar();
          click_weight[1] = 0.6f + 0.4f * rng.unipolar();
        }
        if (subnormal(amplitude)) {
          click_level = scale_subnormal(amplitude, 0.86f);
          f.click[q] = scale_subnormal(amplitude, 0.3f * rng.bipolar() + 0.7f);
        } else {
          click_level = amplitude * 0.86f;
          f.click[q] = amplitude * (0.3f * rng.bipolar() + 0.7f);
        }
        f.weight_l[q] = click_weight[0];
        f.weight_r[q] = click_weight[1];
        const float band_l = 0.03f * rng.bipolar() + kTiny, rumble_l = 0.25f * rng.bipolar() + kTiny;
        const float band_r = 0.03f * rng.bipolar() + kTiny, rumble_r = 0.25f * rng.bipolar() + kTiny;
        // Filtered here, so that the sections' steps overlap the generator's.
        lanes::store(f.noise_in + 4 * q,
                     crackle.template step<Fused>(lanes::F4{band_l, rumble_l, band_r, rumble_r}));
      } else if (noise_type == 1) {
        f.noise_in[2 * q] = rng.bipolar() + kTiny;
        f.noise_in[2 * q + 1] = rng.bipolar() + kTiny;
      } else {
        hum_phase = wrap(hum_phase + (noise_type == 2 ? 50.0f : 60.0f) * inv_rate);
        f.hum_theta[q] = kTwoPi * hum_phase;
      }
    }

    wow_phase = wrap(wow_phase + wow_rate * inv_rate);
    flutter_phase = wrap(flutter_phase + 6.3f * inv_rate);
    f.wow[u] = kTwoPi * wow_phase;
    f.flutter[u] = kTwoPi * flutter_phase;
    if (drift_countdown == 0) {
      drift_target = rng.bipolar();
      const float span = (0.4f + 0.8f * rng.unipolar()) / std::max(wow_rate, 0.2f);
      drift_countdown = saturate_cast<uint32_t>(span * rate);
    }
    if (drift_countdown > 0) --drift_countdown;
    drift0 += (drift_target - drift0) * drift_coefficient;
    drift1 += (drift0 - drift1) * drift_coefficient;
    f.drift[u] = drift1;

    const float mag = g[kMagnetic][u];
    if (mag > kOff) {
      if (dropout_countdown == 0) {
        dropout_target = 1.0f;
        if (rng.unipolar() < 0.7f * mag * inv_rate) {
          dropout_countdown = saturate_cast<uint32_t>((0.03f + 0.12f * rng.unipolar()) * rate);
          dropout_target = 1.0f - (0.3f + 0.6f * rng.unipolar()) * mag;
        }
      } else {
        --dropout_countdown;
      }
    } else {
      dropout_target = 1.0f;
    }
    dropout_gain += (dropout_target - dropout_gain) * dropout_coefficient;
    dropout[u] = dropout_gain;
    f.dropout_depth[u] = 1.0f - dropout_gain;
  }
  if (noise_type == 0) crackle.store();
  rng_ = rng.x;
  click_level_ = click_level;
  click_weight_[0] = click_weight[0];
  click_weight_[1] = click_weight[1];
  hum_phase_ = hum_phase;
  wow_phase_ = wow_phase;
  flutter_phase_ = flutter_phase;
  drift_target_ = drift_target;
  drift_[0] = drift0;
  drift_[1] = drift1;
  drift_countdown_ = drift_countdown;
  dropout_countdown_ = dropout_countdown;
  dropout_target_ = dropout_target;
  dropout_gain_ = dropout_gain;
}

// The noise generator's samples through the filters of the noise type, and the noise meter.
VQ_RETRO_PASS void Retro::front_noise(FrontFrames& f, size_t m, Peaks& peaks) {
  RetroChannel& c0 = ch_[0];
  RetroChannel& c1 = ch_[1];
  if (f.noisy_count < m) {
    std::fill_n(f.noise_l, m, 0.0f);
    std::fill_n(f.noise_r, m, 0.0f);
  }
  if (f.noisy_count > 0) {
    if (noise_type_ == 0) {
      for (size_t q = 0; q < f.noisy_count; ++q) {
        const float* nf = f.noise_in + 4 * q;
        // A subnormal click (weights are at most 1) vanishes next to a band-pass value of normal size.
        const bool faded = subnormal(f.click[q]);
        const float cl = faded && std::fabs(nf[0]) >= 0x1p-100f ? nf[0] : f.weight_l[q] * f.click[q] + nf[0];
        const float cr = faded && std::fabs(nf[2]) >= 0x1p-100f ? nf[2] : f.weight_r[q] * f.click[q] + nf[2];
        f.noise_l[f.noisy[q]] = (cl + nf[1]) * f.noise_gain[q];
        f.noise_r[f.noisy[q]] = (cr + nf[3]) * f.noise_gain[q];
      }
    } else if (noise_type_ == 1) {
      lanes::Cascade<1> hiss;
      hiss.add(c0.hiss_high_pass, c1.hiss_high_pass);
      hiss.add(c0.hiss_shelf, c1.hiss_shelf);
      lanes::run_cascade(hiss, f.noise_in, f.noisy_count);
      for (size_t q = 0; q < f.noisy_count; ++q) {
        f.noise_l[f.noisy[q]] = f.noise_in[2 * q] * 0.035f * f.noise_gain[q];
        f.noise_r[f.noisy[q]] = f.noise_in[2 * q + 1] * 0.035f * f.noise_gain[q];
      }
    } else {
      // The five harmonics' sines as blocks, by harmonic.
      constexpr float kHarmonic[5] = {1.0f, 2.0f, 3.0f, 5.0f, 7.0f};
      float sines[5][kBlock];
      for (size_t h = 0; h < 5; ++h) {
        for (size_t q = 0; q < f.noisy_count; ++q)
          sines[h][q] = h == 0 ? f.hum_theta[q] : kHarmonic[h] * f.hum_theta[q];
        sin_block(sines[h], f.noisy_count);
      }
      for (size_t q = 0; q < f.noisy_count; ++q) {
        const float hum = 0.6f * sines[0][q] + 0.3f * sines[1][q] + 0.18f * sines[2][q] +
                          0.08f * sines[3][q] + 0.04f * sines[4][q];
        f.noise_l[f.noisy[q]] = f.noise_r[f.noisy[q]] = hum * 0.04f * f.noise_gain[q];
      }
    }
  }
  {
    float level[kBlock];
    float peak = peaks.noise;
    for (size_t u = 0; u < m; ++u) {
      level[u] = std::fabs(f.noise_l[u]);
      peak = std::max(peak, level[u]);
    }
    peaks.noise = peak;
    meter_push_block(meters[1], tap_shared->ring(1), {level, m});
  }
}

// The wobble: the delay of each frame, then the line; the pitch and dropout meters.
template <bool Fused>
VQ_RETRO_PASS void Retro::front_wobble(const float* left, const float* right, float* const* g, size_t m,
                                       float* wet, float* dry, FrontFrames& f) {
  const float rate = rate_;
  {
    const float base = static_cast<float>(base_delay_);
    float delay[kBlock];
    bool moving = false;
    for (size_t u = 0; u < m; ++u) moving |= g[kWobble][u] > wobble_still_;
    float previous = previous_delay_;
    if (moving) {
#if VQ_DISPATCH_X86
      if constexpr (Fused) {
        sin_fused(f.wow, m);
        sin_fused(f.flutter, m);
      } else
#endif
      {
        sin_block(f.wow, m);
        sin_block(f.flutter, m);
      }
      for (size_t u = 0; u < m; ++u) {
        const float d =
            g[kWobble][u] * (2.6f * f.wow[u] + f.drift[u] + 0.1f * f.flutter[u]) * 0.001f * rate + base;
        delay[u] = d;
        f.cents[u] = (d - previous) * -1731.234f;
        previous = d;
      }
    } else {
      // The wow, drift and flutter cannot move the delay off the base delay: no sines needed.
      for (size_t u = 0; u < m; ++u) {
        delay[u] = base;
        f.cents[u] = (base - previous) * -1731.234f;
        previous = base;
      }
    }
    previous_delay_ = previous;
    pitch_cents_ = f.cents[m - 1];

    const uint64_t mask = mask_;
    const uint64_t line_len = mask + 1;
    using lanes::F2;
    float* wobble = wobble_.data();
    float* dry_line = dry_.data();
    auto pair_at = [](const float* line, uint64_t i) {
      F2 v;
      std::memcpy(&v, line + 2 * i, sizeof v);
      return v;
    };
    auto put_pair = [](float* line, uint64_t i, F2 v) { std::memcpy(line + 2 * i, &v, sizeof v); };
    uint64_t w = write_;
    // One frame into the lines and the dry pair out; its taps and position between them.
    struct Taps {
      F2 xm1, x0, x1, x2;
      float t;
    };
    auto frame = [&](size_t u) {
      const float L = left[u], R = right[u];
      put_pair(wobble, w, F2{L, R} + F2{f.noise_l[u], f.noise_r[u]});
      const float pos = static_cast<float>(static_cast<int64_t>(w + line_len)) - delay[u];
      float fl;
      uint64_t i0;
      if (pos >= 0.0f && pos < 8388608.0f) {  // floor by truncation, exact for these
        const int32_t whole = static_cast<int32_t>(pos);
        fl = static_cast<float>(whole);
        i0 = static_cast<uint64_t>(whole);
      } else {
        fl = std::floor(pos);
        i0 = saturate_cast<uint64_t>(fl);
      }
      const uint64_t im1 = (i0 - 1) & mask, ia = i0 & mask, ib = (i0 + 1) & mask, ic = (i0 + 2) & mask;
      put_pair(dry_line, w, F2{L, R});
      const uint64_t dry_at = (w + line_len - base_delay_) & mask;
      put_pair(dry, u, pair_at(dry_line, dry_at));
      const Taps taps{pair_at(wobble, im1), pair_at(wobble, ia), pair_at(wobble, ib), pair_at(wobble, ic),
                      pos - fl};
      w = (w + 1) & mask;
      return taps;
    };
    // Two frames' interpolations in four lanes, each frame's taps read after its own write.
    size_t u = 0;
    for (; u + 2 <= m; u += 2) {
      const Taps a = frame(u);
      const Taps b = frame(u + 1);
      auto join = [](F2 p, F2 q) { return __builtin_shufflevector(p, q, 0, 1, 2, 3); };
      const lanes::F4 y = catmull_rom(join(a.xm1, b.xm1), join(a.x0, b.x0), join(a.x1, b.x1),
                                      join(a.x2, b.x2), lanes::F4{a.t, a.t, b.t, b.t});
      lanes::store(wet + 2 * u, y);
    }
    if (u < m) {
      const Taps a = frame(u);
      put_pair(wet, u, catmull_rom(a.xm1, a.x0, a.x1, a.x2, a.t));
    }
    write_ = w;
  }
  meter_push_block(meters[0], tap_shared->ring(0), {f.cents, m});
  meter_push_block(meters[2], tap_shared->ring(2), {f.dropout_depth, m});
}

// [SECTION] Back passes

// Frames from .. to of the span after the distortion: the crusher and the room frame by frame, then
// tape, dropouts and tone as one wavefront, and the mix into left and right (the span's own frames).
template <bool Fused>
VQ_RETRO_PASS void Retro::back_run(float* left, float* right, Span& span, size_t from, size_t to,
                                   Peaks& peaks) {
  if (from >= to) return;
  const size_t m = to - from;
  const float inv_rate = 1.0f / rate_;
  RetroChannel& c0 = ch_[0];
  RetroChannel& c1 = ch_[1];
  const float* g[kGlides];
  for (size_t k = 0; k < kGlides; ++k) g[k] = span.g[k] + from;
  float* wet = span.wet + 2 * from;
  const float* dry = span.dry + 2 * from;
  const float* dropout = span.dropout + from;
  left += from;
  right += from;

  // Digital: sample-and-hold at the crusher rate, quantised to the bit depth. Back after frames it
  // skipped, it holds nothing rather than a sample from before.
  for (size_t u = 0; u < m; ++u) {
    const float digital = g[kDigital][u];
    if (!(digital > kOff)) {
      digital_idle_ = true;
    } else {
      if (digital_idle_) {
        digital_idle_ = false;
        c0.held = c1.held = 0.0f;
      }
      float& L = wet[2 * u];
      float& R = wet[2 * u + 1];
      digital_phase_ += g[kRate][u] * inv_rate;
      if (digital_phase_ >= 1.0f) {
        digital_phase_ -= std::floor(digital_phase_);
        const float levels = std::exp2(g[kBits][u] - 1.0f);
        c0.held = std::round(levels * L) / levels;
        c1.held = std::round(levels * R) / levels;
      }
      L += (c0.held - L) * digital;
      R += (c1.held - R) * digital;
    }
  }

  // Space: four lines mixed through a Hadamard matrix with damped feedback, the four lines in lanes.
  {
    using lanes::F4;
    const float p = space_pole_;
    float* line[4] = {space_[0].data(), space_[1].data(), space_[2].data(), space_[3].data()};
    const size_t len[4] = {space_[0].size(), space_[1].size(), space_[2].size(), space_[3].size()};
    size_t at[4] = {space_index_[0], space_index_[1], space_index_[2], space_index_[3]};
    F4 damp = lanes::load(space_damp_.data());
    // Back after frames it skipped, the room starts empty: its lines stood still holding what played then.
    auto wake = [&] {
      if (!space_idle_) return;
      space_idle_ = false;
      for (size_t k = 0; k < 4; ++k) std::fill_n(line[k], len[k], 0.0f);
      damp = F4{};
      space_fill_ = 0.0f;
    };
    // What goes into empty lines fades in, so that it does not step where the reads first reach it.
    auto fill_gain = [&] {
      if (!(space_fill_ < 1.0f)) return 1.0f;
      space_fill_ = std::min(space_fill_ + space_fill_step_, 1.0f);
      return space_fill_ * space_fill_ * (3.0f - 2.0f * space_fill_);
    };
    // One frame: read the four lines, feed them back through the damping, mix into the pair.
    auto room = [&](float* const(&slot)[4], float space, float& L, float& R) {
      const float mono = (L + R) * 0.25f * fill_gain();
      const float a = *slot[0], b = *slot[1], c = *slot[2], e = *slot[3];
      // a + b + c + e, a - b + c - e, a + b - c - e, a - b - c + e, summed left to right.
      const F4 r = ((lanes::splat(a) + F4{b, -b, b, -b}) + F4{c, c, -c, -c}) + F4{e, -e, -e, e};
      damp = damp * p + r * 0.5f * (1.0f - p) + kTiny;
      const F4 feed = damp * 0.62f + mono;
      for (size_t k = 0; k < 4; ++k) *slot[k] = feed[k];
      L = (a + 0.7f * c) * space + L * (1.0f - 0.3f * space);
      R = (b + 0.7f * e) * space + R * (1.0f - 0.3f * space);
    };
    bool all_on = true;
    for (size_t u = 0; u < m; ++u) all_on = all_on && g[kSpace][u] > kOff;
    if (all_on) {
      wake();
      // In stretches up to the next wrap of any line. A stretch reads each line position once before it
      // writes it, so the reads, the mix into the pair and the feeds run as passes over the stretch, and
      // only the damping steps frame by frame.
      const float hold = 1.0f - p;
      for (size_t u = 0; u < m;) {
        size_t stretch = m - u;
        for (size_t k = 0; k < 4; ++k) stretch = std::min(stretch, len[k] - at[k]);
        float* const la = line[0] + at[0];
        float* const lb = line[1] + at[1];
        float* const lc = line[2] + at[2];
        float* const le = line[3] + at[3];
        const float* space = g[kSpace] + u;
        float* pair = wet + 2 * u;
        float mono[kSpan], r[4][kSpan];
        const bool filling = space_fill_ < 1.0f;
        for (size_t v = 0; v < stretch; ++v) {
          mono[v] = (pair[2 * v] + pair[2 * v + 1]) * 0.25f;
          if (filling) mono[v] *= fill_gain();
          const float a = la[v], b = lb[v], c = lc[v], e = le[v];
          r[0][v] = ((a + b) + c) + e;
          r[1][v] = ((a - b) + c) - e;
          r[2][v] = ((a + b) - c) - e;
          r[3][v] = ((a - b) - c) + e;
        }
        for (size_t v = 0; v < stretch; ++v) {
          const F4 rv = {r[0][v], r[1][v], r[2][v], r[3][v]};
          damp = damp * p + rv * 0.5f * hold + kTiny;
          for (size_t k = 0; k < 4; ++k) r[k][v] = damp[k];
        }
        for (size_t v = 0; v < stretch; ++v) {
          const float sp = space[v];
          pair[2 * v] = (la[v] + 0.7f * lc[v]) * sp + pair[2 * v] * (1.0f - 0.3f * sp);
          pair[2 * v + 1] = (lb[v] + 0.7f * le[v]) * sp + pair[2 * v + 1] * (1.0f - 0.3f * sp);
        }
        for (size_t v = 0; v < stretch; ++v) {
          la[v] = r[0][v] * 0.62f + mono[v];
          lb[v] = r[1][v] * 0.62f + mono[v];
          lc[v] = r[2][v] * 0.62f + mono[v];
          le[v] = r[3][v] * 0.62f + mono[v];
        }
        for (size_t k = 0; k < 4; ++k) {
          at[k] += stretch;
          if (at[k] >= len[k]) at[k] = 0;
        }
        u += stretch;
      }
    } else {
      for (size_t u = 0; u < m; ++u) {
        const float space = g[kSpace][u];
        if (!(space > kOff)) {
          space_idle_ = true;
          continue;
        }
        wake();
        float* const slot[4] = {line[0] + at[0], line[1] + at[1], line[2] + at[2], line[3] + at[3]};
        room(slot, space, wet[2 * u], wet[2 * u + 1]);
        for (size_t k = 0; k < 4; ++k) {
          if (++at[k] >= len[k]) at[k] = 0;
        }
      }
    }
    lanes::store(space_damp_.data(), damp);
    for (size_t k = 0; k < 4; ++k) space_index_[k] = at[k];
  }

  tape_block<Fused>(wet, g[kMagnetic], dropout, m);

  float in_peak = peaks.in, out_peak = peaks.out;
  for (size_t u = 0; u < m; ++u) in_peak = std::max({in_peak, std::fabs(left[u]), std::fabs(right[u])});
  float mono[kSpan];
  for (size_t u = 0; u < m; ++u) {
    const float mix = g[kMix][u];
    const float out_gain = g[kOutput][u];
    const float out_l = (wet[2 * u] * mix + dry[2 * u] * (1.0f - mix)) * out_gain;
    const float out_r = (wet[2 * u + 1] * mix + dry[2 * u + 1] * (1.0f - mix)) * out_gain;
    left[u] = out_l;
    right[u] = out_r;
    mono[u] = (out_l + out_r) * 0.5f;
  }
  for (size_t u = 0; u < m; ++u) out_peak = std::max({out_peak, std::fabs(left[u]), std::fabs(right[u])});
  tap_ring_push_block(tap_shared->ring(3), {mono, m});
  peaks.in = in_peak;
  peaks.out = out_peak;
}

// The distortion of the wet pairs at twice the rate: each run of frames that have it on goes through the
// interpolation chains, the curve and the decimation chains.
template <bool Fused>
VQ_RETRO_PASS void Retro::distort_span(float* wet, const float* level, size_t m) {
  RetroChannel& c0 = ch_[0];
  RetroChannel& c1 = ch_[1];
  const bool resampling = c0.os.factor >= 2 && c1.os.factor >= 2;
  float ks[kSpan], makeups[kSpan];
  for (size_t u = 0; u < m; ++u) {
    const float dist = level[u];
    if (dist > kOff && dist != distort_cached_) {
      distort_cached_ = dist;
      distort_k_ = 12.0f * dist * dist + 1.0f;
      distort_makeup_ = std::pow(distort_k_, -0.75f);
    }
    ks[u] = distort_k_;
    makeups[u] = distort_makeup_;
  }
  if (!resampling) {
    // Outside the filters' design range the oversampler passes values through.
    for (size_t u = 0; u < m; ++u) {
      const float dist = level[u];
      if (!(dist > kOff)) continue;
      float& L = wet[2 * u];
      float& R = wet[2 * u + 1];
      L = fast_tanh(ks[u] * L) * dist * makeups[u] + (1.0f - dist) * L;
      R = fast_tanh(ks[u] * R) * dist * makeups[u] + (1.0f - dist) * R;
    }
    return;
  }
  alignas(16) float scratch[oversampler_run_scratch(kSpan, 2)];
  // The span's input behind the frames before it: a warm start reads them, the crossfade the span's own.
  float* const input = distort_input_ + 2 * kDistortWarm;
  std::copy_n(wet, 2 * m, input);
  float share[kSpan];
  for (size_t u = 0; u < m; ++u) {
    const bool on = level[u] > kOff;
    if (distort_fresh_) {
      distort_fresh_ = false;
      distort_fade_ = on ? 1.0f : 0.0f;
      distort_running_ = on;
    }
    distort_fade_ = on ? std::min(1.0f, distort_fade_ + distort_fade_step_)
                       : std::max(0.0f, distort_fade_ - distort_fade_step_);
    share[u] = distort_fade_;
  }
  auto oversample = [&](const float* from, float* to, size_t frames, OversampledShape curve, void* context) {
#if VQ_DISPATCH_X86
    if constexpr (Fused) {
      oversampler_run_fused(c0.os, c1.os, from, to, frames, scratch, curve, context);
      return;
    }
#endif
    oversampler_run(c0.os, c1.os, from, to, frames, scratch, curve, context);
  };
  // Each run of frames with a share of the oversampled path, its filters warmed first where they had
  // stopped: a start from cleared or stale states rings.
  auto for_each_share = [&](auto&& fn) {
    for (size_t first = 0; first < m;) {
      if (!(share[first] > 0.0f)) {
        distort_running_ = false;
        ++first;
        continue;
      }
      size_t end = first + 1;
      while (end < m && share[end] > 0.0f) ++end;
      if (!distort_running_) {
        for (RetroChannel& c : ch_) {
          for (Biquad& b : c.os.up) b.reset();
          for (Biquad& b : c.os.down) b.reset();
        }
        alignas(16) float discard[2 * kDistortWarm];
        oversample(input + 2 * first - 2 * kDistortWarm, discard, kDistortWarm, keep_shape, nullptr);
        distort_running_ = true;
      }
      fn(first, end);
      first = end;
    }
  };
#if VQ_DISPATCH_X86
  if constexpr (Fused) {
    float wet_gains[kSpan], dry_gains[kSpan];
    for (size_t u = 0; u < m; ++u) {
      wet_gains[u] = level[u] * makeups[u];
      dry_gains[u] = 1.0f - level[u];
    }
    for_each_share([&](size_t first, size_t end) {
      FusedCurve context{ks + first, wet_gains + first, dry_gains + first};
      oversample(wet + 2 * first, wet + 2 * first, end - first, distort_curve_fused, &context);
    });
  } else
#endif
  {
    const OversampledShape curve =
#if VQ_DISPATCH_X86
        use_avx2() ? distort_curve_avx2 :
#endif
                   distort_curve_plain;
    for_each_share([&](size_t first, size_t end) {
      DistortCurve context{ks + first, makeups + first, level + first};
      oversample(wet + 2 * first, wet + 2 * first, end - first, curve, &context);
    });
  }
  // Part way through the crossfade the two paths meet on an S-curve, so that neither the level nor its
  // slope steps where the delay comes or goes.
  for (size_t u = 0; u < m; ++u) {
    const float f = share[u];
    if (!(f > 0.0f && f < 1.0f)) continue;
    const float w = f * f * (3.0f - 2.0f * f);
    wet[2 * u] = input[2 * u] + w * (wet[2 * u] - input[2 * u]);
    wet[2 * u + 1] = input[2 * u + 1] + w * (wet[2 * u + 1] - input[2 * u + 1]);
  }
  std::memmove(distort_input_, distort_input_ + 2 * m, sizeof(float) * 2 * kDistortWarm);
}

// Tape saturation, head bump and softer top, the dropout gain and the tone sections on the wet pairs.
template <bool Fused>
VQ_RETRO_PASS void Retro::tape_block(float* wet, const float* level, const float* dropout, size_t m) {
  RetroChannel& c0 = ch_[0];
  RetroChannel& c1 = ch_[1];
  bool all_on = true, all_off = true;
  for (size_t u = 0; u < m; ++u) {
    const bool on = level[u] > kOff;
    all_on = all_on && on;
    all_off = all_off && !on;
  }
  const ptrdiff_t len = static_cast<ptrdiff_t>(m);
  // Back after frames it skipped, the tape starts at rest on the sample it is given: its filters stood
  // still on what played then, and cleared ones step where a signal runs through.
  auto wake = [&](float left, float right) {
    if (!magnetic_idle_) return;
    magnetic_idle_ = false;
    for (Biquad* b : {&c0.head_bump, &c0.tape_low_pass}) rest_on(*b, left);
    for (Biquad* b : {&c1.head_bump, &c1.tape_low_pass}) rest_on(*b, right);
  };
  if (all_off) magnetic_idle_ = true;
  if (all_on || all_off) {
    lanes::Cascade<2> chain;
    size_t gain_at = 0;  // the pair boundary of the dropout gain
    if (all_on) {
      float ks[kSpan + 1], makeups[kSpan + 1];
      for (size_t u = 0; u < m; ++u) {
        const float mag = level[u];
        if (mag != magnetic_cached_) {
          magnetic_cached_ = mag;
          magnetic_k_ = 3.0f * mag + 1.0f;
          magnetic_makeup_ = std::pow(magnetic_k_, -0.8f);
        }
        ks[u] = magnetic_k_;
        makeups[u] = magnetic_makeup_;
      }
      // Two frames of both channels are one set of lanes; an odd last frame is padded in a copy.
#if VQ_DISPATCH_X86
      if constexpr (Fused) {
        tape_curve_fused(wet, ks, makeups, level, m);
      } else
#endif
      {
        alignas(16) float x4[2 * kSpan + 4], arg[2 * kSpan + 4], scratch[2 * kSpan + 4], amount[kSpan + 1];
        const size_t count = (2 * m + 3) & ~size_t{3};
        std::copy_n(wet, 2 * m, x4);
        x4[2 * m] = x4[2 * m + 1] = 0.0f;
        ks[m] = makeups[m] = amount[m] = 0.0f;
        for (size_t u = 0; u < m; ++u) amount[u] = std::min(level[u], 1.0f);
        for (size_t j = 0; j < count; j += 4) {
          const size_t u = j / 2;
          const lanes::F4 tt = lanes::F4{ks[u], ks[u], ks[u + 1], ks[u + 1]} * lanes::load(x4 + j);
          lanes::store(arg + j, tt + 0.05f * tt * tt / (tt * tt + 1.0f));
        }
        fast_tanh_block(arg, scratch, count);
        for (size_t j = 0; j < count; j += 4) {
          const size_t u = j / 2;
          const lanes::F4 x = lanes::load(x4 + j);
          const lanes::F4 makeup = {makeups[u], makeups[u], makeups[u + 1], makeups[u + 1]};
          const lanes::F4 amt = {amount[u], amount[u], amount[u + 1], amount[u + 1]};
          lanes::store(x4 + j, (lanes::load(arg + j) * makeup - x) * amt + x + kTiny);
        }
        std::copy_n(x4, 2 * m, wet);
#if VQ_DISPATCH_X86
      }
#endif
      wake(wet[0], wet[1]);
      chain.add(c0.head_bump, c1.head_bump);
      chain.add(c0.tape_low_pass, c1.tape_low_pass);
      gain_at = 1;
    } else {
      for (size_t u = 0; u < m; ++u) {
        wet[2 * u] *= dropout[u];
        wet[2 * u + 1] *= dropout[u];
      }
    }
    // While a tone section fades, both go frame by frame after the rest.
    const bool fading = tone_fading();
    if (tone_low_pass_on_ && !fading) chain.add(c0.tone_low_pass, c1.tone_low_pass, false, kTiny);
    if (tone_high_pass_on_ && !fading) chain.add(c0.tone_high_pass, c1.tone_high_pass, false, kTiny);
    if (gain_at == 1) {
      if (chain.count > 2) {
        GainHook<1> hook{dropout, len};
        lanes::run_cascade(chain, wet, wet, m, hook);
      } else {
        lanes::Cascade<1> tape;
        tape.add(c0.head_bump, c1.head_bump);
        tape.add(c0.tape_low_pass, c1.tape_low_pass);
        GainHook<1> hook{dropout, len};
        lanes::run_cascade(tape, wet, wet, m, hook);
      }
    } else if (chain.count > 0) {
      lanes::Cascade<1> tone;
      for (size_t k = 0; k < chain.count; ++k) tone.add(*chain.left[k], *chain.right[k], false, kTiny);
      lanes::run_cascade(tone, wet, m);
    }
    if (fading) {
      for (size_t u = 0; u < m; ++u) tone_frame(wet[2 * u], wet[2 * u + 1]);
    }
    return;
  }

  // Frame by frame while the level crosses the threshold inside the block.
  for (size_t u = 0; u < m; ++u) {
    float L = wet[2 * u], R = wet[2 * u + 1];
    const float mag = level[u];
    if (!(mag > kOff)) magnetic_idle_ = true;
    if (mag > kOff) {
      if (mag != magnetic_cached_) {
        magnetic_cached_ = mag;
        magnetic_k_ = 3.0f * mag + 1.0f;
        magnetic_makeup_ = std::pow(magnetic_k_, -0.8f);
      }
      const float k = magnetic_k_;
      const float makeup = magnetic_makeup_;
      const float amount = std::min(mag, 1.0f);
      float* xs[2] = {&L, &R};
      RetroChannel* cs[2] = {&c0, &c1};
      for (int c = 0; c < 2; ++c) {
        float x = *xs[c];
        const float tt = k * x;
        const float y = fast_tanh(tt + 0.05f * tt * tt / (tt * tt + 1.0f));
        *xs[c] = (y * makeup - x) * amount + x + kTiny;
      }
      wake(L, R);
      for (int c = 0; c < 2; ++c) *xs[c] = cs[c]->tape_low_pass.process(cs[c]->head_bump.process(*xs[c]));
    }
    L *= dropout[u];
    R *= dropout[u];
    tone_frame(L, R);
    wet[2 * u] = L;
    wet[2 * u + 1] = R;
  }
}

// The block in the baseline build, or in an AVX2 one (without fused multiply-adds, so the samples are the
// same) where the processor has it; where it has fused multiply-adds too, in the fused build, unless the
// crusher is on: its rounding would turn the few ulp the fused build differs by into whole steps.
void Retro::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
#if VQ_DISPATCH_X86
  if (use_avx2_fma() && !(glide_[kDigital].value > kOff) && !(glide_[kDigital].target > kOff)) {
    process_fused(left, right, ctx);
    return;
  }
  if (use_avx2()) {
    process_avx2(left, right, ctx);
    return;
  }
#endif
  process_body<false>(left, right, ctx);
}

#if VQ_DISPATCH_X86
// Flattened, so that the kit's block helpers it calls are built for AVX2 inside it too.
VQ_TARGET_AVX2 __attribute__((flatten)) void Retro::process_avx2(std::span<float> left,
                                                                 std::span<float> right,
                                                                 const ProcessContext& ctx) {
  process_body<false>(left, right, ctx);
}

VQ_TARGET_AVX2_FMA __attribute__((flatten)) void Retro::process_fused(std::span<float> left,
                                                                      std::span<float> right,
                                                                      const ProcessContext& ctx) {
  process_body<true>(left, right, ctx);
}
#endif

#undef VQ_RETRO_PASS

// [SECTION] Reset and factory

void Retro::reset() {
  for (auto* line : {&wobble_, &dry_}) std::fill(line->begin(), line->end(), 0.0f);
  for (auto& line : space_) std::fill(line.begin(), line.end(), 0.0f);
  for (RetroChannel& c : ch_) {
    for (Biquad& b : c.os.up) b.reset();
    for (Biquad& b : c.os.down) b.reset();
    for (Biquad* b : {&c.hiss_high_pass, &c.hiss_shelf, &c.crackle, &c.rumble, &c.head_bump, &c.tape_low_pass,
                      &c.tone_low_pass, &c.tone_high_pass}) {
      b->reset();
    }
    c.held = 0.0f;
  }
  space_damp_.fill(0.0f);
  digital_idle_ = space_idle_ = magnetic_idle_ = false;
  space_fill_ = 1.0f;
  click_level_ = 0.0f;
  dropout_gain_ = 1.0f;
  dropout_target_ = 1.0f;
  dropout_countdown_ = 0;
  end_tone_fades();
  std::fill(std::begin(distort_input_), std::end(distort_input_), 0.0f);
  distort_fresh_ = true;
  design_cadence_.restart();
}

void Retro::settle() {
  for (size_t k = 0; k < kGlides; ++k) {
    if (k != kTransport) glide_[k].snap();
  }
  tone_.snap();
  tone_cache_ = tone_.value;
  design_tone(tone_cache_);
  end_tone_fades();
  magnetic_cache_ = glide_[kMagnetic].value;
  design_magnetic(magnetic_cache_);
}

std::unique_ptr<Device> make_retro_device() {
  auto device = std::make_unique<Retro>();
  device->set_sample_rate(48000.0f, 1024);
  return device;
}

}  // namespace vq
