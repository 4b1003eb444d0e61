// The tremolo's construction, preparation and parameter reading.
#include "engine/dsp/modulation/tremolo.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// Stereo amplitude modulation: the shared LFO clock gives each block a phase ramp, which becomes
// one gain per channel, smoothed and multiplied into the audio. apply_params sets the targets, and
// process picks the loop built for the current wave shape. That loop works on local copies of the
// smoothers and gains, then stores them so the next block continues without a step.
constexpr std::array<std::string_view, 7> kRows = {
    "rate_hz", "sync", "depth", "shape", "phase", "smooth_ms", "mix",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

Tremolo::Tremolo() : BoundDevice(2, 0) {
  bound = ParamBinding("tremolo", kRows, ParamPolicy::FiniteOrDefault);
  bound.set_policy(row("shape"), ParamPolicy::AsGiven);  // an infinite shape saturates to the last one
}

std::unique_ptr<Tremolo> tremolo_new() {
  auto t = std::make_unique<Tremolo>();
  return t;
}

void Tremolo::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  // Coefficient for a 15 ms time constant: at 48000 Hz that is 720 samples, so c is about 0.00139.
  const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.015 * static_cast<double>(rate))));
  depth.coeff = phase.coeff = mix.coeff = c;
  prepare_meters(rate);
  reset();
}

void Tremolo::apply_params() {
  const ParamBinding& p = bound;
  rate_hz = static_cast<float>(p[row("rate_hz")]);
  sync = static_cast<float>(p[row("sync")]);
  const float s = static_cast<float>(p[row("shape")]);
  // Rounded, then held to 0..3: 1.6 selects 2 and 7 selects 3.
  shape = static_cast<uint64_t>(std::clamp(round_saturate<int64_t>(s), int64_t{0}, int64_t{3}));
  depth.set(static_cast<float>(p[row("depth")]));
  // Degrees become cycles, the unit of the LFO phase: 90 gives 0.25.
  phase.set(static_cast<float>(p[row("phase")]) / 360.0f);
  mix.set(static_cast<float>(p[row("mix")]));
  // The 0.05 ms floor keeps the divisor below above zero. The result depends on sample_rate, so
  // the rate must be set before the parameters are applied.
  const double t = std::max(p[row("smooth_ms")], 0.05) * 0.001;
  gain_coeff = static_cast<float>(1.0 - std::exp(-1.0 / (t * static_cast<double>(sample_rate))));
}

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;

// The LFO waveform for a phase in 0..1, in -1..1.
template <uint64_t Shape>
inline float tremolo_wave(float x) {
  if constexpr (Shape == 0) {
    // The quarter-cycle shift starts the sine at its trough, like the triangle: phase 0 gives -1
    // and 0.5 gives 1.
    return std::sin(kTwoPi * x - kHalfPi);
  } else if constexpr (Shape == 1) {
    return 1.0f - 4.0f * std::fabs(x - 0.5f);
  } else if constexpr (Shape == 2) {
    return x < 0.5f ? 1.0f : -1.0f;
  } else {
    return 1.0f - 2.0f * x;
  }
}

// The shape is a template argument, so the wave is chosen once per block, not per sample. Both
// spans must have equal length, since only left is measured.
template <uint64_t Shape>
void tremolo_run(Tremolo& t, std::span<float> left, std::span<float> right, const LfoBlock& lfo) {
  OnePoleSmoother depth = t.depth, offset = t.phase, mix = t.mix;
  float gl = t.gain_left, gr = t.gain_right;
  const float gc = t.gain_coeff;
  TapRing& in_ring = t.tap_shared->ring(0);
  TapRing& out_ring = t.tap_shared->ring(1);
  Meter& in_meter = t.meters[0];
  Meter& out_meter = t.meters[1];
  const size_t n = left.size();
  for (size_t i = 0; i < n; ++i) {
    const float off = offset.step();
    const float d = depth.step();
    const float m = mix.step();
    // Computed from the index in double, so rounding does not build up over the block.
    const float p = static_cast<float>(lfo.start + static_cast<double>(i) * lfo.increment);
    const float wl = tremolo_wave<Shape>(mod_frac(p));
    const float wr = tremolo_wave<Shape>(mod_frac(p + off));
    // Wave 1 targets unity and wave -1 targets 1 - d; with d = 0.6, wave 0 targets 0.7. The
    // one-pole step softens the jumps of the square and ramp.
    gl += (1.0f - d * (0.5f - 0.5f * wl) - gl) * gc;
    gr += (1.0f - d * (0.5f - 0.5f * wr) - gr) * gc;
    // A non-finite host sample is taken as silence so it cannot reach the meters or the output.
    const float xl = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float xr = std::isfinite(right[i]) ? right[i] : 0.0f;
    const float yl = xl * (m * gl + (1.0f - m));
    const float yr = xr * (m * gr + (1.0f - m));
    left[i] = yl;
    right[i] = yr;
    meter_push(in_meter, in_ring, std::max(std::fabs(xl), std::fabs(xr)));
    meter_push(out_meter, out_ring, std::max(std::fabs(yl), std::fabs(yr)));
  }
  t.depth = depth;
  t.phase = offset;
  t.mix = mix;
  t.gain_left = gl;
  t.gain_right = gr;
}

}  // namespace

void Tremolo::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  const size_t n = std::min(left.size(), right.size());
  const LfoBlock block = mod_lfo_advance(lfo, ctx, sample_rate, rate_hz, sync, n);
  // Frames beyond the shorter channel stay untouched.
  left = left.first(n);
  right = right.first(n);
  if (n > 0) {
    switch (shape) {
      case 0:
        tremolo_run<0>(*this, left, right, block);
        break;
      case 1:
        tremolo_run<1>(*this, left, right, block);
        break;
      case 2:
        tremolo_run<2>(*this, left, right, block);
        break;
      default:
        tremolo_run<3>(*this, left, right, block);
        break;
    }
  }
  Tap& t = *tap_shared;
  t.set_slot(0, static_cast<float>(lfo.phase));
  t.set_slot(1, block.rate);
  t.set_slot(2, gain_left);
  t.set_slot(3, gain_right);
}

void Tremolo::reset() {
  gain_left = gain_right = 1.0f;
  lfo = ModLfo{};
  depth.snap();
  phase.snap();
  mix.snap();
}

// The gains and LFO keep running, so only the parameter glides jump.
void Tremolo::settle() {
  depth.snap();
  phase.snap();
  mix.snap();
}

}  // namespace vq

namespace vq {

std::unique_ptr<Device> make_tremolo_device() { return tremolo_new(); }

}  // namespace vq
