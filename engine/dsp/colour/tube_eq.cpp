// Tube EQ processing: the four shelves and the bell follow their glides block by block; the tube stage
// adds a second- and a smaller third-order term before the DC blocker.
#include "engine/dsp/colour/tube_eq.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/colour/colour_common.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// The overall path: apply_params sets targets, design turns the equaliser glides into shared
// coefficients once per block, and process runs both channels through them in place.
constexpr std::array<std::string_view, 10> kRows = {
    "low_freq", "low_boost_db",    "low_atten_db",  "high_freq", "high_boost_db",
    "high_bw",  "high_atten_freq", "high_atten_db", "drive",     "output_db",
};  // the catalog row, in order
consteval size_t row(std::string_view name) { return param_row(kRows, name); }

// Used both for the redesign cadence and for the glides' per-step coefficient, so the glide times
// hold if it changes.
constexpr size_t kBlock = 32;
constexpr float kLowHz[] = {20.0f, 30.0f, 60.0f, 100.0f};
constexpr float kHighHz[] = {3000.0f, 4000.0f, 5000.0f, 8000.0f, 10000.0f, 12000.0f, 16000.0f};
constexpr float kCutHz[] = {5000.0f, 10000.0f, 20000.0f};

// Indexes eq_, the stepped values and cache_ alike, so the order here must match all three.
enum : size_t { kLowFreq, kLowBoost, kLowCut, kHighFreq, kHighBoost, kHighWidth, kCutFreq, kHighCut };

template <size_t N>
float choice(double value, const float (&table)[N]) {
  // Values outside the table land on its ends: with kLowHz, 2 gives 60 Hz, 9 gives 100 Hz and -3
  // gives 20 Hz.
  const int i = std::clamp(round_saturate<int>(static_cast<float>(value)), 0, static_cast<int>(N) - 1);
  return table[i];
}

}  // namespace

TubeEq::TubeEq() : BoundDevice(0, 2) {
  bound = ParamBinding("tubeeq", kRows, ParamPolicy::AsGiven);
  // NaN marks that nothing has been designed yet; apply_params tests for it.
  cache_.fill(std::numeric_limits<float>::quiet_NaN());
}

void TubeEq::design(bool force) {
  std::array<float, 8> v;
  // Every call advances the glides by one step, even when no redesign follows.
  for (size_t i = 0; i < v.size(); ++i) v[i] = eq_[i].step();
  if (!force) {
    bool moved = false;
    for (size_t i = 0; i < v.size(); ++i) {
      // The negated comparison also counts NaN as moved. cache_ holds the last designed values,
      // not the last step, so tiny steps add up until they trigger a redesign.
      if (!(std::fabs(v[i] - cache_[i]) < 1e-5f)) moved = true;
    }
    if (!moved) return;
  }
  cache_ = v;
  const float f_low = std::exp2(v[kLowFreq]);
  const float f_high = std::exp2(v[kHighFreq]);
  const float f_cut = std::exp2(v[kCutFreq]);
  // Width 0 gives a Q of 2.4, width 1 about 0.41.
  const float bell_q = 2.4f * std::pow(0.17f, v[kHighWidth]);
  const BiquadCoeffs lb = biquad_design(BiquadShape::LowShelf, rate_, 1.6f * f_low, 1.1f, v[kLowBoost]);
  // The cut shelf sits higher than the boost shelf, so using both does not simply cancel: at 60 Hz
  // they are designed at 240 and 96 Hz.
  const BiquadCoeffs lc = biquad_design(BiquadShape::LowShelf, rate_, 4.0f * f_low, 0.9f, -0.6f * v[kLowCut]);
  const BiquadCoeffs hb = biquad_design(BiquadShape::Peak, rate_, f_high, bell_q, v[kHighBoost]);
  const BiquadCoeffs hc = biquad_design(BiquadShape::HighShelf, rate_, f_cut, 0.55f, -v[kHighCut]);
  for (TubeEqChannel& c : ch_) {
    color::set_coeffs(c.low_boost, lb);
    color::set_coeffs(c.low_cut, lc);
    color::set_coeffs(c.high_boost, hb);
    color::set_coeffs(c.high_cut, hc);
  }
}

void TubeEq::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  // Must precede design, which reads rate_.
  rate_ = rate;
  // The equaliser glides step once per kBlock frames, while drive and output step every frame and
  // need their own coefficient.
  const float per_block = smoother_coefficient(0.025f, rate, static_cast<float>(kBlock));
  for (OnePoleSmoother& s : eq_) s.coeff = per_block;
  drive_.coeff = output_.coeff = smoother_coefficient(0.02f, rate);
  const BiquadCoeffs dc = biquad_design(BiquadShape::HighPass, rate, 10.0f, color::kQ707, 0.0f);
  for (TubeEqChannel& c : ch_) color::set_coeffs(c.dc, dc);
  prepare_meters(rate);
  design(true);
  design_cadence_.restart();
}

void TubeEq::apply_params() {
  const ParamBinding& p = bound;
  // Frequencies glide in log2, so they move by ratio: midway between 30 and 60 Hz is about 42 Hz,
  // not 45.
  eq_[kLowFreq].set(std::log2(choice(p[row("low_freq")], kLowHz)));
  eq_[kLowBoost].set(static_cast<float>(p[row("low_boost_db")]));
  eq_[kLowCut].set(static_cast<float>(p[row("low_atten_db")]));
  eq_[kHighFreq].set(std::log2(choice(p[row("high_freq")], kHighHz)));
  eq_[kHighBoost].set(static_cast<float>(p[row("high_boost_db")]));
  eq_[kHighWidth].set(std::clamp(static_cast<float>(p[row("high_bw")]), 0.0f, 1.0f));
  eq_[kCutFreq].set(std::log2(choice(p[row("high_atten_freq")], kCutHz)));
  eq_[kHighCut].set(static_cast<float>(p[row("high_atten_db")]));
  drive_.set(std::clamp(static_cast<float>(p[row("drive")]), 0.0f, 1.0f));
  output_.set(db_to_gain_pow(static_cast<float>(p[row("output_db")])));
  // Before the first design there is nothing to glide from, so the equaliser starts at its
  // targets.
  if (std::isnan(cache_[0])) jump_eq();
}

void TubeEq::jump_eq() {
  for (OnePoleSmoother& s : eq_) s.snap();
  design(true);
}

void TubeEq::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);
  float harm_peak = 0.0f, out_peak = 0.0f;
  OnePoleSmoother drive = drive_, output = output_;
  for (size_t start = 0; start < n;) {
    // The cadence is a member and keeps its count between calls, so glide speed does not depend on
    // the length of a call.
    if (design_cadence_.due(kBlock)) design(false);
    const size_t m = design_cadence_.take(n - start);
    TubeEqChannel& c0 = ch_[0];
    TubeEqChannel& c1 = ch_[1];
    // Has to run before the loop, which overwrites the input in place.
    tap_ring_push_mid(in_ring, left.data() + start, right.data() + start, m);
    for (size_t i = start; i < start + m; ++i) {
      const float d = drive.step();
      const float g = output.step();
      const float a2 = 0.22f * d;
      const float a3 = 0.05f * d;
      float out[2];
      const float in[2] = {left[i], right[i]};
      for (int c = 0; c < 2; ++c) {
        TubeEqChannel& ch = c == 0 ? c0 : c1;
        // The tiny offset keeps the filter states out of the slow denormal range during silence;
        // the DC blocker later removes it.
        float y = ch.low_boost.process(in[c] + 1e-20f);
        y = ch.low_cut.process(y);
        y = ch.high_boost.process(y);
        y = ch.high_cut.process(y);
        // Only the harmonic terms see the clamped value; y itself passes unlimited. At full drive
        // h therefore stays within about 0.66 in size.
        const float t = std::clamp(y, -1.5f, 1.5f);
        // The squared term never averages to zero on a signal, hence the DC blocker after it.
        const float h = a2 * t * t - a3 * t * t * t;
        y = ch.dc.process(y + h);
        out[c] = y * g;
        harm_peak = std::max(harm_peak, std::fabs(h));
        out_peak = std::max(out_peak, std::fabs(out[c]));
      }
      left[i] = out[0];
      right[i] = out[1];
    }
    tap_ring_push_mid(out_ring, left.data() + start, right.data() + start, m);
    start += m;
  }
  // Without this write-back each call would restart the drive and output glides from the same
  // point.
  drive_ = drive;
  output_ = output;
  tap_shared->set_slot(0, harm_peak);
  tap_shared->set_slot(1, out_peak);
}

void TubeEq::reset() {
  design_cadence_.restart();
  for (TubeEqChannel& c : ch_) {
    // Clears states only; the coefficients remain, so no redesign is needed.
    for (Biquad* b : {&c.low_boost, &c.low_cut, &c.high_boost, &c.high_cut, &c.dc}) b->reset();
  }
}

void TubeEq::settle() {
  jump_eq();
  drive_.snap();
  output_.snap();
}

std::unique_ptr<Device> make_tubeeq_device() {
  auto device = std::make_unique<TubeEq>();
  // Until this runs the sections hold their default pass-through coefficients.
  device->set_sample_rate(48000.0f, 1024);
  return device;
}

}  // namespace vq
