// The flanger's construction, preparation and parameter reading.
#include "engine/dsp/modulation/flanger.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/dsp/common/levels.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr std::array<std::string_view, 8> kRows = {
    "delay_ms", "rate_hz", "sync", "depth", "feedback", "through_zero", "spread", "mix",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

}  // namespace

Flanger::Flanger() : BoundDevice(2, 0) {
  bound = ParamBinding("flanger", kRows, ParamPolicy::FiniteOrDefault);
}

std::unique_ptr<Flanger> flanger_new() {
  auto f = std::make_unique<Flanger>();
  return f;
}

void Flanger::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  sample_rate = rate;
  const size_t len = saturate_cast<size_t>(0.03 * static_cast<double>(rate)) + 4;
  delay_left.assign(len, 0.0f);
  delay_right.assign(len, 0.0f);
  const float c = static_cast<float>(1.0 - std::exp(-1.0 / (0.025 * static_cast<double>(rate))));
  for (OnePoleSmoother* p : {&through_zero_blend, &delay_ms, &depth, &feedback, &spread, &mix}) p->coeff = c;
  prepare_meters(rate);
  write_pos = 0;
  feedback_left = feedback_right = 0.0f;
  lfo = ModLfo{};
  for (OnePoleSmoother* p : {&through_zero_blend, &delay_ms, &depth, &feedback, &spread, &mix}) p->snap();
}

void Flanger::apply_params() {
  const ParamBinding& p = bound;
  rate_hz = static_cast<float>(p[row("rate_hz")]);
  sync = static_cast<float>(p[row("sync")]);
  through_zero = static_cast<float>(p[row("through_zero")]) > 0.5f;
  through_zero_blend.set(through_zero ? 1.0f : 0.0f);
  delay_ms.set(static_cast<float>(p[row("delay_ms")]));
  depth.set(static_cast<float>(p[row("depth")]));
  // Other devices build a flanger with their own values, so the loop gain is held inside its stable range.
  feedback.set(std::clamp(static_cast<float>(p[row("feedback")]), -0.95f, 0.95f));
  spread.set(static_cast<float>(p[row("spread")]) / 360.0f);
  mix.set(static_cast<float>(p[row("mix")]));
}

namespace {

// Feedback-path values below 1e-20 are stored as 0 so the loops never run on denormals.

// Linear read of the line at a fractional position r (0 <= r < 2 x len - 1); the positions wrap by one
// subtraction instead of a division.
inline float line_read(const float* line, uint64_t len, float r) {
  const uint64_t k = static_cast<uint64_t>(r);
  const uint64_t i0 = k >= len ? k - len : k;
  const uint64_t i1 = i0 + 1 == len ? 0 : i0 + 1;
  const float a = line[i0];
  const float b = line[i1];
  return a + (b - a) * (r - static_cast<float>(k));
}

}  // namespace

void Flanger::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  if (delay_left.empty()) return;
  const size_t n = std::min(left.size(), right.size());
  const LfoBlock lfo_block = mod_lfo_advance(lfo, ctx, sample_rate, rate_hz, sync, n);

  const uint64_t len = delay_left.size();
  const float ms = sample_rate * 0.001f;
  const float ref = 10.0f * ms;
  const float lo = 0.5f, hi = static_cast<float>(len) - 3.0f;
  const float flen = static_cast<float>(len);
  float* line_l = delay_left.data();
  float* line_r = delay_right.data();
  OnePoleSmoother tz_s = through_zero_blend, delay_s = delay_ms, depth_s = depth, fb_s = feedback,
                  spread_s = spread, mix_s = mix;
  float mem_l = feedback_left, mem_r = feedback_right;
  uint64_t w = write_pos;
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);
  float last_delay = 0.0f;

  for (size_t i = 0; i < n; ++i) {
    const float tz = tz_s.step();
    const float dly = delay_s.step();
    const float dep = depth_s.step();
    const float fb = fb_s.step();
    const float spr = spread_s.step();
    const float mx = mix_s.step();
    const float p = static_cast<float>(lfo_block.start + static_cast<double>(i) * lfo_block.increment);
    const float phases[2] = {mod_frac(p), mod_frac(p + spr)};
    float* lines[2] = {line_l, line_r};
    float* mems[2] = {&mem_l, &mem_r};
    float* bufs[2] = {&left[i], &right[i]};
    const float wpos = static_cast<float>(w) + flen;
    float in_peak = 0.0f, out_peak = 0.0f;
    for (int c = 0; c < 2; ++c) {
      const float x = phases[c];
      // A non-finite host sample is taken as silence; in the feedback loop it would never leave.
      const float s = std::isfinite(*bufs[c]) ? *bufs[c] : 0.0f;
      const float t = 1.0f - 4.0f * std::fabs(x - 0.5f);
      const float dt = dly * dep * t * ms + ref;
      const float dn = std::max(0.02f, (1.0f - dep * (0.5f * t + 0.5f)) * dly) * ms;
      float d = tz * dt + (1.0f - tz) * dn;
      d = std::isnan(d) ? lo : std::clamp(d, lo, hi);
      if (c == 0) last_delay = d;
      // Written before the reads: a delay under one sample reads between this sample and the last, and
      // read first, the slot still held the line's oldest sample (30 ms back, heard once a deep sweep).
      lines[c][w] = flush_tiny(s + fb * *mems[c]);
      const float wet = line_read(lines[c], len, wpos - d);
      const float dry = tz > 0.0f ? tz * line_read(lines[c], len, wpos - ref) + (1.0f - tz) * s : s;
      *mems[c] = flush_tiny(wet);
      const float y = wet * mx * (1.0f - 2.0f * tz) + dry * (1.0f - mx);
      *bufs[c] = y;
      in_peak = std::max(in_peak, std::fabs(s));
      out_peak = std::max(out_peak, std::fabs(y));
    }
    meter_push(meters[0], in_ring, in_peak);
    meter_push(meters[1], out_ring, out_peak);
    w = w + 1 == len ? 0 : w + 1;
  }

  through_zero_blend = tz_s;
  delay_ms = delay_s;
  depth = depth_s;
  feedback = fb_s;
  spread = spread_s;
  mix = mix_s;
  feedback_left = mem_l;
  feedback_right = mem_r;
  write_pos = w;
  Tap& t = *tap_shared;
  t.set_slot(0, static_cast<float>(lfo.phase));
  t.set_slot(1, lfo_block.rate);
  t.set_slot(2, n > 0 ? last_delay / ms - 10.0f * through_zero_blend.value : 0.0f);
}

uint32_t Flanger::latency() const {
  return through_zero ? round_saturate<uint32_t>(0.01 * static_cast<double>(sample_rate)) : 0;
}

void Flanger::reset() {
  std::fill(delay_left.begin(), delay_left.end(), 0.0f);
  std::fill(delay_right.begin(), delay_right.end(), 0.0f);
  write_pos = 0;
  feedback_left = feedback_right = 0.0f;
  lfo = ModLfo{};
  for (OnePoleSmoother* p : {&through_zero_blend, &delay_ms, &depth, &feedback, &spread, &mix}) p->snap();
}

void Flanger::settle() {
  for (OnePoleSmoother* p : {&through_zero_blend, &delay_ms, &depth, &feedback, &spread, &mix}) p->snap();
}

}  // namespace vq

namespace vq {

std::unique_ptr<Device> make_flanger_device() { return flanger_new(); }

}  // namespace vq
