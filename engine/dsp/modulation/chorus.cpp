// The chorus: delay held within [0.5 ms, N - 2 samples] whatever the parameters.
#include "engine/dsp/modulation/chorus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/dynamics/dynamics_common.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 5> kRows = {
    "rate_hz", "depth_ms", "delay_ms", "feedback", "mix",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

Chorus::Chorus() : BoundDevice(0, 0) { bound = ParamBinding("chorus", kRows); }

Chorus chorus_new() { return Chorus(); }

void Chorus::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  const uint64_t n = saturate_cast<uint64_t>(0.1 * static_cast<double>(rate));
  line_l.assign(n, 0.0f);
  line_r.assign(n, 0.0f);
  write_pos = 0;
  prepare_meters(rate);
}

void Chorus::apply_params() {
  const ParamBinding& p = bound;
  rate_hz = static_cast<float>(p[row("rate_hz")]);
  depth_ms = static_cast<float>(p[row("depth_ms")]);
  delay_ms = static_cast<float>(p[row("delay_ms")]);
  feedback = static_cast<float>(p[row("feedback")]);
  mix = static_cast<float>(p[row("mix")]);
}

void Chorus::reset() {
  std::fill(line_l.begin(), line_l.end(), 0.0f);
  std::fill(line_r.begin(), line_r.end(), 0.0f);
}

void Chorus::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  const uint64_t N = line_l.size();
  if (N == 0) return;  // below 10 Hz there is no line: pass through

  const double Nd = static_cast<double>(N);
  const double dmax = Nd - 2.0;
  const float dry = 1.0f - 0.5f * mix;
  const float step = rate_hz / sample_rate;
  const float ms_to_samples = 0.001f * sample_rate;
  const float depth = depth_ms, base = delay_ms, fb = feedback, wet = mix;
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  float* ll = line_l.data();
  float* lr = line_r.data();
  uint64_t w = write_pos;
  float phi = phase;
  float peak = 0.0f;

  // Position in the line of a delay of d samples behind w, and the interpolated read there.
  const auto read = [&](const float* line, float d) {
    // w + N - d lies in (0, 2N): one exact subtraction does what fmod would.
    double pos = static_cast<double>(w) + Nd - std::min(static_cast<double>(d), dmax);
    if (pos >= Nd) pos -= Nd;
    if (pos >= Nd) pos = std::fmod(pos, Nd);  // only a line of one sample gets here
    const uint64_t i = std::min(saturate_cast<uint64_t>(pos), N - 1);
    const float f = static_cast<float>(pos - static_cast<double>(i));
    const uint64_t j = i + 1 == N ? 0 : i + 1;
    return (1.0f - f) * line[i] + f * line[j];
  };

  for (size_t k = 0; k < n; ++k) {
    const float l = left[k], r = right[k];
    const float dl = std::max(std::sin(kTwoPi * phi) * depth + base, 0.5f) * ms_to_samples;
    const float dr = std::max(std::sin(kTwoPi * (phi + 0.25f)) * depth + base, 0.5f) * ms_to_samples;
    const float yl = read(ll, dl);
    const float yr = read(lr, dr);
    // The feedback would otherwise decay into subnormals and stay there after the input stops.
    ll[w] = flush_tiny(yl * fb + l);
    lr[w] = flush_tiny(yr * fb + r);
    w = w + 1 == N ? 0 : w + 1;
    phi += step;
    if (phi >= 1.0f || phi <= -1.0f) phi = std::fmod(phi, 1.0f);
    const float ol = yl * wet + l * dry;
    const float orr = yr * wet + r * dry;
    left[k] = ol;
    right[k] = orr;
    peak = std::max(peak, std::max(std::fabs(ol), std::fabs(orr)));
  }

  write_pos = w;
  phase = phi;
  tap_shared->set_slot(0, phi);
  tap_shared->set_slot(1, peak);
}

std::unique_ptr<Device> make_chorus_device() { return std::make_unique<Chorus>(chorus_new()); }

}  // namespace vq
