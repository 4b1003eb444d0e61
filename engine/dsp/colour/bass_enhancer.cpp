// Bass enhancer processing: split, envelope-normalised Chebyshev generator (T2, T3, T4), band-limiting
// of the harmonics to crossover..6x crossover, and the recombination.
#include "engine/dsp/colour/bass_enhancer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/colour/colour_common.h"
#include "engine/param_binding.h"

namespace vq {

namespace {

// Adds upper harmonics of the bass so that low notes carry further. Parameter changes only set
// glide targets; the processing loop then steps three gains per frame and the crossover once per
// 32 frames, redesigning the filters when the crossover has moved. Each frame splits both channels
// into bands, derives one harmonic signal from the mono low band and adds it equally to both
// sides. The sample rate has to be set first, since the filter designs and glide coefficients
// depend on it.
constexpr std::array<std::string_view, 4> kRows = {
    "freq",
    "harmonics",
    "bass_db",
    "output_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

constexpr size_t kBlock = 32;
// About 0.7071. Two such sections in series halve the amplitude at the crossover, so the low and
// high bands sum back to a flat level.
constexpr float kButterworthQ = 1.0f / 1.4142135f;

}  // namespace

BassEnhancer::BassEnhancer() : BoundDevice(0, 3), cache_(std::numeric_limits<float>::quiet_NaN()) {
  bound = ParamBinding("bassenh", kRows, ParamPolicy::AsGiven);
}

void BassEnhancer::design(float f) {
  const BiquadCoeffs lp = biquad_design(BiquadShape::LowPass, rate_, f, kButterworthQ, 0.0f);
  const BiquadCoeffs hp = biquad_design(BiquadShape::HighPass, rate_, f, kButterworthQ, 0.0f);
  // A 100 Hz crossover keeps harmonics up to 600 Hz.
  const BiquadCoeffs top = biquad_design(BiquadShape::LowPass, rate_, 6.0f * f, kButterworthQ, 0.0f);
  for (int i = 0; i < 2; ++i) {
    color::set_coeffs(low_l_[i], lp);
    color::set_coeffs(low_r_[i], lp);
    color::set_coeffs(high_l_[i], hp);
    color::set_coeffs(high_r_[i], hp);
    color::set_coeffs(harm_high_[i], hp);
    color::set_coeffs(harm_low_[i], top);
  }
  // Release time constant of 60 ms, stepped per frame: at 48000 Hz this is exp(-1/2880), about
  // 0.99965.
  env_release_ = std::exp(-1.0f / (0.06f * rate_));
}

void BassEnhancer::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  rate_ = rate;
  // This glide is stepped once per kBlock frames, so its coefficient covers that many frames at a
  // time.
  crossover_.coeff = smoother_coefficient(0.03f, rate, static_cast<float>(kBlock));
  harmonics_.coeff = bass_.coeff = output_.coeff = smoother_coefficient(0.02f, rate);
  // With NaN here the next crossover step or settle() redesigns, whatever the frequency.
  cache_ = std::numeric_limits<float>::quiet_NaN();
  design(crossover_.value > 0.0f ? crossover_.value : 100.0f);
  design_cadence_.restart();
  prepare_meters(rate);
}

void BassEnhancer::apply_params() {
  const ParamBinding& p = bound;
  crossover_.set(std::clamp(static_cast<float>(p[row("freq")]), 20.0f, 400.0f));
  harmonics_.set(std::clamp(static_cast<float>(p[row("harmonics")]), 0.0f, 1.0f));
  bass_.set(db_to_gain_pow(static_cast<float>(p[row("bass_db")])));
  output_.set(db_to_gain_pow(static_cast<float>(p[row("output_db")])));
}

void BassEnhancer::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);
  TapRing& harm_ring = tap_shared->ring(2);
  float harm_peak = 0.0f, out_peak = 0.0f;
  OnePoleSmoother harmonics = harmonics_, bass = bass_, output = output_;
  float env = env_;
  for (size_t start = 0; start < n;) {
    if (design_cadence_.due(kBlock)) {
      const float f = crossover_.step();
      // Negated so that a NaN cache, which fails every comparison, counts as moved.
      if (!(std::fabs(f - cache_) <= 0.01f)) {
        cache_ = f;
        design(f);
      }
    }
    const size_t m = design_cadence_.take(n - start);
    const float release = env_release_;
    for (size_t i = start; i < start + m; ++i) {
      const float amount = harmonics.step();
      const float bass_gain = bass.step();
      const float out_gain = output.step();
      const float L = left[i];
      const float R = right[i];
      // The tiny offset keeps the filter states out of the slow subnormal range during silence.
      const float low_l = low_l_[1].process(low_l_[0].process(L + 1e-20f));
      const float high_l = high_l_[1].process(high_l_[0].process(L + 1e-20f));
      const float low_r = low_r_[1].process(low_r_[0].process(R + 1e-20f));
      const float high_r = high_r_[1].process(high_r_[0].process(R + 1e-20f));
      const float mono = (low_l + low_r) * 0.5f;
      const float a = std::fabs(mono);
      // Attack is instant and release exponential, so env never drops below the current magnitude
      // and mono / env stays within -1 to 1.
      env = a > env ? a : a + (env - a) * release;
      float h = 1e-20f;
      if (env > 1e-5f) {
        const float x = std::clamp(mono / std::max(env, 1e-6f), -1.0f, 1.0f);
        const float x2 = x * x;
        // The polynomials turn cos(t) into cos(2t), cos(3t) and cos(4t). Dividing by env first and
        // multiplying afterwards keeps the blend independent of loudness. At x = 1 the sum is 1.7,
        // at x = 0 it is -0.65; the high-pass below removes such offsets.
        h = (0.9f * (2.0f * x2 - 1.0f) + 0.55f * (4.0f * x2 * x - 3.0f * x) +
             0.25f * (8.0f * x2 * x2 - 8.0f * x2 + 1.0f)) *
                env +
            1e-20f;
      }
      h = harm_high_[1].process(harm_high_[0].process(h));
      h = harm_low_[1].process(harm_low_[0].process(h));
      const float harm = amount * 1.3f * h;
      tap_ring_push(in_ring, (L + R) * 0.5f);
      const float out_l = (low_l * bass_gain + high_l + harm) * out_gain;
      const float out_r = (low_r * bass_gain + high_r + harm) * out_gain;
      left[i] = out_l;
      right[i] = out_r;
      tap_ring_push(out_ring, (out_l + out_r) * 0.5f);
      tap_ring_push(harm_ring, harm);
      harm_peak = std::max(harm_peak, std::fabs(harm));
      out_peak = std::max({out_peak, std::fabs(out_l), std::fabs(out_r)});
    }
    start += m;
  }
  // Written back so that the next call resumes the glides where this one ended.
  harmonics_ = harmonics;
  bass_ = bass;
  output_ = output;
  env_ = env;
  tap_shared->set_slot(0, env);
  tap_shared->set_slot(1, harm_peak);
  tap_shared->set_slot(2, out_peak);
}

void BassEnhancer::reset() {
  for (int i = 0; i < 2; ++i) {
    for (Biquad* b : {&low_l_[i], &high_l_[i], &low_r_[i], &high_r_[i], &harm_high_[i], &harm_low_[i]})
      b->reset();
  }
  env_ = 0.0f;
  design_cadence_.restart();
}

// Redesigns only if the snapped crossover differs from the designed one; filter states are kept.
void BassEnhancer::settle() {
  for (OnePoleSmoother* s : {&crossover_, &harmonics_, &bass_, &output_}) s->snap();
  if (!(std::fabs(crossover_.value - cache_) <= 0.01f)) {
    cache_ = crossover_.value;
    design(cache_);
  }
}

std::unique_ptr<Device> make_bassenh_device() {
  auto device = std::make_unique<BassEnhancer>();
  device->set_sample_rate(48000.0f, 1024);
  return device;
}

}  // namespace vq
