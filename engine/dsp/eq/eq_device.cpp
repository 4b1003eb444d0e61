// EQ processing in 16-frame sub-blocks: per band glide, snap-or-fade on hard changes, dynamic gain from
// a band-limited detector, then the listen (solo) crossfade and the smoothed output gain. Bands at rest
// run together in longer passes.
//
// [SECTION] helpers   [SECTION] a band's own sections   [SECTION] set-up and parameters
// [SECTION] design and reset   [SECTION] a band in a sub-block   [SECTION] bands at rest in one pass
// [SECTION] glide and band processing   [SECTION] listening   [SECTION] the settled path
// [SECTION] process
#include "engine/dsp/eq/eq_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/levels.h"
#include "engine/util/saturate.h"

namespace vq {
namespace {

// [SECTION] helpers

constexpr double kSqrt2 = 1.414213562373095;
constexpr double kFlush = 1e-30;

// The four global rows ahead of the band rows.
enum GlobalRow : size_t { kOutputDb = 0, kAutoGain = 1, kScale = 2, kSoloBand = 3 };

bool is_dynamic(const EqBand& b) { return !eq_type_gainless(b.type) && std::fabs(b.dyn_range) > 0.05; }

double design_gain_of(const EqBand& b, double scale, double dyn_gain) {
  return eq_type_gainless(b.type) ? 0.0 : b.gain * scale + dyn_gain;
}

// Placement decides which of the two working channels a band touches and whether they are mid/side.
bool acts_on_a(uint8_t place) { return place == kEqStereo || place == kEqLeft || place == kEqMid; }
bool acts_on_b(uint8_t place) { return place == kEqStereo || place == kEqRight || place == kEqSide; }
bool is_mid_side(uint8_t place) { return place == kEqMid || place == kEqSide; }

// Geometric glide of a positive quantity; lands on the target within 1e-4 in log.
double glide_log(double running, double target, double c) {
  if (running == target) return target;  // settled: the log below would be 0
  if (!(running > 0.0) || !(target > 0.0) || !std::isfinite(running) || !std::isfinite(target)) return target;
  const double ratio = running / target;
  if (std::fabs(std::log(ratio)) < 1e-4) return target;
  return target * std::pow(ratio, c);
}

double flush(double v) { return std::fabs(v) < kFlush ? 0.0 : v; }

using V2 = lanes::D2;  // channels A and B side by side

// [SECTION] a band's own sections

// The section's update written out as a matrix step; same filter as eq_section_tick.
EqStep step_of(const EqSection& s) {
  EqStep t;
  if (s.one_pole) {
    const double k = s.k;
    const double w = s.m2 - s.m0;  // y = m0 x + (m2 - m0) lp, lp = (1 - k) s1 + k x
    t.a11 = 1.0 - 2.0 * k;
    t.b1 = 2.0 * k;
    t.c1 = w * (1.0 - k);
    t.d = s.m0 + w * k;
    return t;
  }
  // bp = a1 s1 - a2 s2 + a2 x, lp = a2 s1 + (1 - a3) s2 + a3 x, s1' = 2 bp - s1, s2' = 2 lp - s2.
  t.a11 = 2.0 * s.a1 - 1.0;
  t.a12 = -2.0 * s.a2;
  t.a21 = 2.0 * s.a2;
  t.a22 = 1.0 - 2.0 * s.a3;
  t.b1 = 2.0 * s.a2;
  t.b2 = 2.0 * s.a3;
  t.c1 = s.m1 * s.a1 + s.m2 * s.a2;
  t.c2 = s.m2 * (1.0 - s.a3) - s.m1 * s.a2;
  t.d = s.m0 + s.m1 * s.a2 + s.m2 * s.a3;
  return t;
}

template <class T>
inline T step_tick(const EqStep& c, T x, T& s1, T& s2) {
  const T p = s1, q = s2;
  s1 = (c.a11 * p + c.a12 * q) + c.b1 * x;
  s2 = (c.a21 * p + c.a22 * q) + c.b2 * x;
  return (c.c1 * p + c.c2 * q) + c.d * x;
}

// A cascade of N sections over m samples in place, sample by sample, with the states in registers: the
// recurrences of different sections do not depend on each other within a sample, so the processor
// overlaps section i of sample j + 1 with the later sections of sample j.
template <size_t N, class T>
void run_fixed(const EqStep* steps, T* __restrict x, size_t m, T* s1, T* s2) {
  EqStep c[N];  // local, so the stores to x cannot be taken to move the coefficients
  std::copy(steps, steps + N, c);
  T p[N], q[N];
  for (size_t i = 0; i < N; ++i) {
    p[i] = s1[i];
    q[i] = s2[i];
  }
  for (size_t j = 0; j < m; ++j) {
    T v = x[j];
    for (size_t i = 0; i < N; ++i) v = step_tick(c[i], v, p[i], q[i]);
    x[j] = v;
  }
  for (size_t i = 0; i < N; ++i) {
    s1[i] = p[i];
    s2[i] = q[i];
  }
}

// Consecutive sections of one channel side by side: lane 1 runs section 2k + 1 one sample behind lane 0's
// section 2k, and pair k + 1 one sample behind pair k, so each step does two sections in one go.
template <size_t P>
struct PairRun {
  struct Pair {
    V2 a11, a12, a21, a22, b1, b2, c1, c2, d;
  };
  Pair c[P];
  EqStep e[2 * P];
  V2 p[P], q[P];
  double held[P] = {};  // lane 0's last output, lane 1's next input

  // Any step; lanes outside 0..m-1 are left alone.
  double edge(size_t t, size_t m, double v) {
    for (size_t k = 0; k < P; ++k) {
      const bool lane0 = t >= k && t - k < m;  // section 2k on sample t - k
      const bool lane1 = t > k && t - k - 1 < m;
      if (lane0 && lane1) {
        v = full(k, v);
      } else if (lane0) {
        double a = p[k][0], b = q[k][0];
        held[k] = step_tick(e[2 * k], v, a, b);
        p[k][0] = a;
        q[k][0] = b;
      } else if (lane1) {
        double a = p[k][1], b = q[k][1];
        v = step_tick(e[2 * k + 1], held[k], a, b);
        p[k][1] = a;
        q[k][1] = b;
      }
    }
    return v;
  }
  double full(size_t k, double v) {
    const V2 pk = p[k], qk = q[k], in = V2{v, held[k]};
    p[k] = (c[k].a11 * pk + c[k].a12 * qk) + c[k].b1 * in;
    q[k] = (c[k].a21 * pk + c[k].a22 * qk) + c[k].b2 * in;
    const V2 out = (c[k].c1 * pk + c[k].c2 * qk) + c[k].d * in;
    held[k] = out[0];
    return out[1];
  }
};

template <size_t P>
void run_pairs(const EqStep* steps, double* x, size_t m, double* s1, double* s2) {
  PairRun<P> r;
  for (size_t k = 0; k < P; ++k) {
    const EqStep& e = steps[2 * k];
    const EqStep& o = steps[2 * k + 1];
    r.e[2 * k] = e;
    r.e[2 * k + 1] = o;
    r.c[k] = {V2{e.a11, o.a11}, V2{e.a12, o.a12}, V2{e.a21, o.a21}, V2{e.a22, o.a22}, V2{e.b1, o.b1},
              V2{e.b2, o.b2},   V2{e.c1, o.c1},   V2{e.c2, o.c2},   V2{e.d, o.d}};
    r.p[k] = V2{s1[2 * k], s1[2 * k + 1]};
    r.q[k] = V2{s2[2 * k], s2[2 * k + 1]};
  }
  const size_t steady_end = m > P ? m : P;  // steps P..m-1 have every lane in range
  size_t t = 0;
  for (; t < P; ++t) {
    const double v = r.edge(t, m, t < m ? x[t] : 0.0);
    (void)v;  // no lane of the last pair is in range yet
  }
  for (; t < steady_end; ++t) {
    double v = x[t];
    for (size_t k = 0; k < P; ++k) v = r.full(k, v);
    x[t - P] = v;
  }
  for (; t < m + P; ++t) x[t - P] = r.edge(t, m, t < m ? x[t] : 0.0);
  for (size_t k = 0; k < P; ++k) {
    s1[2 * k] = r.p[k][0];
    s1[2 * k + 1] = r.p[k][1];
    s2[2 * k] = r.q[k][0];
    s2[2 * k + 1] = r.q[k][1];
  }
}

// One channel: an odd first section alone, the rest in pairs.
void run_mono(const EqStep* steps, size_t count, double* x, size_t m, double* s1, double* s2) {
  size_t first = 0;
  if (count % 2 == 1) {
    run_fixed<1>(steps, x, m, s1, s2);
    first = 1;
  }
  switch ((count - first) / 2) {
    case 0:
      break;
    case 1:
      run_pairs<1>(steps + first, x, m, s1 + first, s2 + first);
      break;
    case 2:
      run_pairs<2>(steps + first, x, m, s1 + first, s2 + first);
      break;
    case 3:
      run_pairs<3>(steps + first, x, m, s1 + first, s2 + first);
      break;
    default:
      run_pairs<kEqMaxSections / 2>(steps + first, x, m, s1 + first, s2 + first);
      break;
  }
}

template <class T>
void run_cascade(const EqStep* steps, size_t count, T* x, size_t m, T* s1, T* s2) {
  switch (count) {
    case 0:
      break;
    case 1:
      run_fixed<1>(steps, x, m, s1, s2);
      break;
    case 2:
      run_fixed<2>(steps, x, m, s1, s2);
      break;
    case 3:
      run_fixed<3>(steps, x, m, s1, s2);
      break;
    case 4:
      run_fixed<4>(steps, x, m, s1, s2);
      break;
    case 5:
      run_fixed<5>(steps, x, m, s1, s2);
      break;
    case 6:
      run_fixed<6>(steps, x, m, s1, s2);
      break;
    case 7:
      run_fixed<7>(steps, x, m, s1, s2);
      break;
    default:
      run_fixed<kEqMaxSections>(steps, x, m, s1, s2);
      break;
  }
}

EqSection solo_design(const EqBand& band, double rate) {
  const double f = std::clamp(band.freq > 0.0 ? band.freq : 5.0, 5.0, 0.49 * rate);
  EqSection s;
  s.g = std::tan(std::numbers::pi * f / rate);
  switch (band.type) {
    case kEqLowShelf:
    case kEqHighCut:
      s.k = kSqrt2;
      s.m0 = 0.0;
      s.m1 = 0.0;
      s.m2 = 1.0;
      break;
    case kEqHighShelf:
    case kEqTilt:
    case kEqLowCut:
      s.k = kSqrt2;
      s.m0 = 1.0;
      s.m1 = -kSqrt2;
      s.m2 = -1.0;
      break;
    default:
      s.k = 1.0 / std::clamp(band.q, 0.5, 12.0);
      s.m0 = 0.0;
      s.m1 = s.k;
      s.m2 = 0.0;
      break;
  }
  eq_section_coeffs(s);
  return s;
}

}  // namespace

// [SECTION] set-up and parameters

EqDevice::EqDevice() : MeteredDevice(Tap::make(2, Tap::kAudioRing)), bound_("eq") {
  if (bound_.spec()->params[kSoloBand].name != "solo_band") {
    std::fprintf(stderr, "velquor: built-in table broken: the eq row's fourth row must be solo_band\n");
    std::abort();
  }
  // A NaN scale falls back to unity; anything else is held to the row's range.
  bound_.set_policy(kScale, ParamPolicy::ClampedOrDefault);
  compute_constants();
}

void EqDevice::compute_constants() {
  fade_step_ = 1.0 / (0.006 * rate_);
  c_out_ = std::exp(-1.0 / (0.01 * rate_));
  c_full_ = std::exp(-static_cast<double>(kSub) / (0.012 * rate_));
  a_k_full_ = 1.0 - std::exp(-static_cast<double>(kSub) / rate_);
  scale_c_full_ = std::exp(-static_cast<double>(kSub) / (0.02 * rate_));
  for (size_t i = 0; i < auto_gain_t_.size(); ++i) {
    const double f = std::min(40.0 * std::pow(300.0, static_cast<double>(i) / 39.0), 0.4999 * rate_);
    auto_gain_t_[i] = std::tan(std::numbers::pi * f / rate_);
  }
}

void EqDevice::set_sample_rate(float rate, uint32_t max_block) {
  (void)max_block;
  rate_ = static_cast<double>(rate);
  tap_shared->set_sample_rate(rate);
  tap_shared->set_meter_rate(0.0f);
  compute_constants();
  prepared_ = false;
  unsettle();
}

void EqDevice::set_params(const ParamMap& params) {
  unsettle();
  bound_.read(params);
  take_bound();
}

bool EqDevice::set_values(std::span<const double> values) {
  unsettle();
  bound_.assign(values);
  take_bound();
  return true;
}

void EqDevice::take_bound() {
  for (size_t i = 0; i < kEqBands; ++i) load_band(i);
  load_globals();
  finish_params();
}

bool EqDevice::set_param(uint64_t index, double value) {
  // With the loudness compensation on, a change redesigns every band for it: declined, the instance
  // hands over all the changes due at once, for one compensation instead of one a change.
  if (auto_gain_) return false;
  if (!bound_.set(index, value)) return false;
  unsettle();
  if (index < kEqGlobalRows) {
    load_globals();
  } else {
    load_band((index - kEqGlobalRows) / kEqBandFields);
  }
  finish_params();
  return true;
}

void EqDevice::load_band(size_t band) {
  EqBand t = eq_band_from_binding(bound_, band);
  t.on = t.on && !t.bypass;
  t.bypass = false;
  bands_[band].target = t;
}

void EqDevice::load_globals() {
  output_db_ = bound_[kOutputDb];
  auto_gain_ = bound_[kAutoGain] > 0.5;
  scale_target_ = bound_[kScale];
  solo_target_ = static_cast<uint64_t>(
      std::clamp(round_saturate<int64_t>(bound_[kSoloBand]), int64_t{0}, static_cast<int64_t>(kEqBands)));
}

void EqDevice::finish_params() {
  double auto_gain = 0.0;
  if (auto_gain_) {
    std::array<double, 40> power;
    power.fill(1.0);
    EqCascade cascade;
    for (const EqBandState& b : bands_) {
      if (!b.target.on) continue;
      eq_cascade_design(cascade, b.target, rate_, b.target.gain * scale_target_);
      const bool stereo = b.target.place == kEqStereo;
      for (size_t i = 0; i < power.size(); ++i) {
        double p = std::pow(10.0, eq_curve_db_at(cascade, auto_gain_t_[i]) / 10.0);
        if (!stereo) p = 0.5 * p + 0.5;  // the band moves one of two channels or components
        power[i] *= p;
      }
    }
    double mean = 0.0;
    for (double p : power) mean += p;
    mean /= static_cast<double>(power.size());
    const double x = std::max(-18.0, 10.0 * std::log10(std::max(mean, 1e-12)));
    auto_gain = x > 18.0 ? -18.0 : -x;
  }
  auto_gain_db_ = auto_gain;
  out_target_ = db_to_gain(output_db_ + auto_gain_db_);
  tap_shared->set_slot(24, static_cast<float>(auto_gain_db_));

  if (!prepared_) {
    prepared_ = true;
    reset();
  }
}

// [SECTION] design and reset

void EqDevice::design_detector(EqBandState& b) {
  const EqBand& r = b.running;
  const double f = std::clamp(r.freq > 0.0 ? r.freq : 5.0, 5.0, 0.49 * rate_);
  EqSection d;
  d.g = std::tan(std::numbers::pi * f / rate_);
  if (r.type == kEqLowShelf) {
    d.k = kSqrt2;
    d.m0 = 0.0;
    d.m1 = 0.0;
    d.m2 = 1.0;
  } else if (r.type == kEqHighShelf || r.type == kEqTilt) {
    d.k = kSqrt2;
    d.m0 = 1.0;
    d.m1 = -kSqrt2;
    d.m2 = -1.0;
  } else {
    d.k = 1.0 / std::clamp(r.q, 0.5, 12.0);
    d.m0 = 0.0;
    d.m1 = d.k;
    d.m2 = 0.0;
  }
  eq_section_coeffs(d);
  b.detector = d;
}

void EqDevice::update_band(EqBandState& b) {
  const double gain = design_gain_of(b.running, scale_, b.dyn_gain);
  b.count = eq_biquad_design(b.running, rate_, gain, b.sections);
  for (size_t i = 0; i < b.count; ++i) b.steps[i] = step_of(b.sections[i]);
  b.designed_freq = b.running.freq;
  b.designed_gain = gain;
  b.designed_q = b.running.q;
  // Designed static too: a band turned dynamic later has to listen where it stands now.
  design_detector(b);
}

void EqDevice::reset() {
  unsettle();
  scale_ = scale_target_;
  output_gain_ = db_to_gain(output_db_ + auto_gain_db_);
  solo_ = solo_target_;
  solo_fade_ = solo_ != 0 ? 1.0 : 0.0;
  clear_solo_states();
  for (EqBandState& b : bands_) {
    b.running = b.target;
    b.fade = b.target.on ? 1.0 : 0.0;
    b.env = b.dyn_gain = b.activity = 0.0;
    std::fill(&b.states[0][0][0], &b.states[0][0][0] + kEqMaxSections * 4, 0.0);
    std::fill(&b.detector_states[0][0], &b.detector_states[0][0] + 4, 0.0);
    b.direct_live = false;
    update_band(b);
  }
}

namespace {

// [SECTION] a band in a sub-block

// Per-sample fade towards `target` as a linear ramp limited to 0..1, into fades[0..m).
void band_fades(EqBandState& b, double fade_target, double fade_step, double* fades, size_t m) {
  double fade = b.fade;
  if (fade == fade_target) {
    std::fill(fades, fades + m, fade);
  } else {
    for (size_t j = 0; j < m; ++j) {
      fade = fade < fade_target ? std::min(fade_target, fade + fade_step)
                                : std::max(fade_target, fade - fade_step);
      fades[j] = fade;
    }
  }
  b.fade = fade;
}

// The dynamic band's detector: its peak envelope over the channels the band acts on.
void detect_band_level(EqBandState& b, const double* ch_a, const double* ch_b, bool on_a, bool on_b,
                       double env_release, size_t m) {
  const EqSection det = b.detector;
  double da1 = b.detector_states[0][0], da2 = b.detector_states[0][1];
  double db1 = b.detector_states[1][0], db2 = b.detector_states[1][1];
  double env = b.env;
  if (b.detector_primed && m > 0) {
    // As if the signal in hand had stood still until now: at rest a band-pass holds its input in its
    // low-pass integrator and nothing in the other, so a band turned dynamic over a playing sound does
    // not hear the start of its own detector as a level.
    da1 = db1 = 0.0;
    da2 = ch_a[0];
    db2 = ch_b[0];
    b.detector_primed = false;
  }
  for (size_t j = 0; j < m; ++j) {
    double peak = 0.0;
    if (on_a) peak = std::fabs(eq_section_tick(det, ch_a[j], da1, da2));
    if (on_b) peak = std::max(peak, std::fabs(eq_section_tick(det, ch_b[j], db1, db2)));
    env = peak > env ? peak : env * env_release;
  }
  b.env = env;
  b.detector_states[0][0] = flush(da1);
  b.detector_states[0][1] = flush(da2);
  b.detector_states[1][0] = flush(db1);
  b.detector_states[1][1] = flush(db2);
}

// The band's sections over both channels side by side, faded in against the input.
void filter_band_pair(EqBandState& b, double* ch_a, double* ch_b, const double* fades, size_t m) {
  const size_t count = b.count;
  V2 y[EqDevice::kSub], s1[kEqMaxSections], s2[kEqMaxSections];
  for (size_t j = 0; j < m; ++j) y[j] = V2{ch_a[j], ch_b[j]};
  for (size_t i = 0; i < count; ++i) {
    s1[i] = V2{b.states[i][0][0], b.states[i][1][0]};
    s2[i] = V2{b.states[i][0][1], b.states[i][1][1]};
  }
  run_cascade(b.steps.data(), count, y, m, s1, s2);
  for (size_t i = 0; i < count; ++i) {
    b.states[i][0][0] = flush(s1[i][0]);
    b.states[i][0][1] = flush(s2[i][0]);
    b.states[i][1][0] = flush(s1[i][1]);
    b.states[i][1][1] = flush(s2[i][1]);
  }
  for (size_t j = 0; j < m; ++j) {
    ch_a[j] = ch_a[j] + (y[j][0] - ch_a[j]) * fades[j];
    ch_b[j] = ch_b[j] + (y[j][1] - ch_b[j]) * fades[j];
  }
}

// The band's sections over one channel (0 = A, 1 = B), faded in against the input.
void filter_band_single(EqBandState& b, int channel, double* ch_a, double* ch_b, const double* fades,
                        size_t m) {
  const size_t count = b.count;
  double* x = channel == 0 ? ch_a : ch_b;
  double y[EqDevice::kSub], s1[kEqMaxSections], s2[kEqMaxSections];
  std::copy(x, x + m, y);
  for (size_t i = 0; i < count; ++i) {
    s1[i] = b.states[i][channel][0];
    s2[i] = b.states[i][channel][1];
  }
  run_mono(b.steps.data(), count, y, m, s1, s2);
  for (size_t i = 0; i < count; ++i) {
    b.states[i][channel][0] = flush(s1[i]);
    b.states[i][channel][1] = flush(s2[i]);
  }
  for (size_t j = 0; j < m; ++j) x[j] = x[j] + (y[j] - x[j]) * fades[j];
}

// [SECTION] bands at rest in one pass

// The two-pole sections of consecutive stereo bands at full fade in one pass, skewed: at step t section i
// works on sample t - 2 i, so no section waits on another within a step and the processor overlaps them
// all, where a pass per section, or every section on one sample, would wait on each result in turn. The
// band's output is taken as it is (at full fade the crossfade only rounds). Below, "band" is one section
// of the run.
//
// A section at rest is a fixed second-order filter, so a run computes it in an equivalent direct form,
// still in 64-bit. With w = x / (1 + al1 z^-1 + al2 z^-2), the trapezoidal update's own denominator
// (al1 = 2 (g^2 - 1) a1, al2 = (1 - g k + g^2) a1), its band-pass is a2 (w - w[n-2]) and its low-pass
// a3 (w + 2 w[n-1] + w[n-2]). A run keeps v = a2 r w for a scale r: for a bell r = m1, so that
// y = x + v - v[n-2]; otherwise r = 1 and y = m0 x + b0 v + b1 v[n-1] + b2 v[n-2], taken as
// y = d0 x + d1 v[n-1] + d2 v[n-2] with v's own terms folded in, so y does not wait for v. The loop-carried
// chain is one product and one difference, where the trapezoidal update's is four operations deep, and there
// are fewer operations; the samples differ from the trapezoidal form's only by rounding.
// The two forms' states map onto each other exactly (s1 = 2 (v[n] - v[n-1]) / r,
// s2 = 2 g (v[n] + v[n-1]) / r), so a run starts from the band's states and hands them back when it ends,
// and a band moves in and out of a run without a seam.
using ChainStep = EqChainStep;

// kBell: every band of the run a bell or notch (m0 = 1, m2 = 0) with m1 clear of 0.
// One sample x through a band whose last two v are vs[0] and vs[1]: vs[older] holds v[n-2] and receives
// v. Everything that needs v[n-2] comes first, so v can take its register.
template <bool kBell>
[[gnu::always_inline]] inline V2 chain_section(const ChainStep& c, V2* vs, size_t older, V2 x) {
  const V2 v1 = vs[older ^ 1], v2 = vs[older];
  const V2 part = c.in * x - c.al2 * v2;
  if constexpr (kBell) {
    const V2 dry = x - v2;
    const V2 v = part - c.al1 * v1;
    vs[older] = v;
    return dry + v;
  } else {
    const V2 y = (c.d0 * x + c.d2 * v2) + c.d1 * v1;
    vs[older] = part - c.al1 * v1;
    return y;
  }
}

// A group of bands runs skewed by kSkew steps: at step t band i works on sample t - kSkew i, so a band's
// result has a step's worth of other work behind it before the next band needs it. Band i's outputs wait
// in lines[i + 1][sample % kSkew] until band i + 1 takes them; band 0 reads x and the last band writes x.
// Two, so that the sample's parity picks both the line slot and the older state.
constexpr size_t kSkew = 2;

template <size_t G>
struct ChainGroup {
  V2 vs[G][2];
  V2 lines[G][kSkew];
};

// Band i on sample j, any step: the pass's first and last steps, where bands start and finish.
template <size_t G, bool kBell>
[[gnu::always_inline]] inline void chain_band(const ChainStep& c, ChainGroup<G>& g, size_t i, size_t j,
                                              V2* x) {
  const V2 in = i == 0 ? x[j] : g.lines[i][j % kSkew];
  const V2 out = chain_section<kBell>(c, g.vs[i], j & 1, in);
  if (i + 1 == G) {
    x[j] = out;
  } else {
    g.lines[i + 1][j % kSkew] = out;
  }
}

// Band i on sample j of parity Q known at compile time.
template <size_t G, bool kBell, size_t Q>
[[gnu::always_inline]] inline void chain_band_at(const ChainStep& c, ChainGroup<G>& g, size_t i, size_t j,
                                                 V2* x) {
  const V2 in = i == 0 ? x[j] : g.lines[i][Q];
  const V2 out = chain_section<kBell>(c, g.vs[i], Q, in);
  if (i + 1 == G) {
    x[j] = out;
  } else {
    g.lines[i + 1][Q] = out;
  }
}

// Step t with only the bands that have a sample at it. Bands run from the last down, so each takes its
// input from the line before the band ahead of it refills that slot.
template <size_t G, bool kBell>
inline void chain_edge_step(const ChainStep* c, ChainGroup<G>& g, V2* x, size_t t, size_t m) {
  for (size_t k = 0; k < G; ++k) {
    const size_t i = G - 1 - k;
    if (t >= kSkew * i && t - kSkew * i < m) chain_band<G, kBell>(c[i], g, i, t - kSkew * i, x);
  }
}

// Steps first..last-1 (first even, an even count) with every band busy: the group's states and lines in
// registers, so a step's only memory traffic is the coefficients, one new sample and one finished one.
template <size_t G, bool kBell>
[[gnu::always_inline]] inline void chain_busy_steps(const ChainStep* c, ChainGroup<G>& mem, V2* __restrict x,
                                                    size_t first, size_t last) {
  ChainGroup<G> g = mem;
  for (size_t t = first; t < last; t += 2) {
#pragma GCC unroll 2
    for (size_t u = 0; u < 2; ++u) {
#pragma GCC unroll 8
      for (size_t k = 0; k < G; ++k) {
        const size_t i = G - 1 - k;
        chain_band<G, kBell>(c[i], g, i, t + u - kSkew * i, x);
      }
    }
  }
  mem = g;
}

// Step T from the group's start, T known at compile time and below the group's sample count, with the
// bands that have a sample at it (band i from step kSkew i on), so the group stays in registers.
template <size_t G, bool kBell, size_t T, size_t K = 0>
[[gnu::always_inline]] inline void chain_head_step(const ChainStep* c, ChainGroup<G>& g, V2* x) {
  if constexpr (K < G) {
    constexpr size_t i = G - 1 - K;  // from the last band down
    if constexpr (T >= kSkew * i) chain_band_at<G, kBell, (T - kSkew * i) & 1>(c[i], g, i, T - kSkew * i, x);
    chain_head_step<G, kBell, T, K + 1>(c, g, x);
  }
}

// Steps T.. of the first kSkew (G - 1).
template <size_t G, bool kBell, size_t T>
[[gnu::always_inline]] inline void chain_head_steps(const ChainStep* c, ChainGroup<G>& g, V2* x) {
  if constexpr (T < kSkew * (G - 1)) {
    chain_head_step<G, kBell, T>(c, g, x);
    chain_head_steps<G, kBell, T + 1>(c, g, x);
  }
}

// Step m + S of the last kSkew (G - 1), where band i has a sample until step m - 1 + kSkew i; m's parity
// P known at compile time, so that the samples' parities are too.
template <size_t G, bool kBell, size_t P, size_t S, size_t K = 0>
[[gnu::always_inline]] inline void chain_tail_step(const ChainStep* c, ChainGroup<G>& g, V2* x, size_t m) {
  if constexpr (K < G) {
    constexpr size_t i = G - 1 - K;
    if constexpr (S < kSkew * i) chain_band_at<G, kBell, (P + S) & 1>(c[i], g, i, m + S - kSkew * i, x);
    chain_tail_step<G, kBell, P, S, K + 1>(c, g, x, m);
  }
}

template <size_t G, bool kBell, size_t P, size_t S>
[[gnu::always_inline]] inline void chain_tail_steps(const ChainStep* c, ChainGroup<G>& g, V2* x, size_t m) {
  if constexpr (S < kSkew * (G - 1)) {
    chain_tail_step<G, kBell, P, S>(c, g, x, m);
    chain_tail_steps<G, kBell, P, S + 1>(c, g, x, m);
  }
}

// A group's last steps beside the next group's first: the group ahead finishes its samples while the one
// behind starts on the samples it has finished, so the pipeline never drains between groups. The group
// behind reads samples 0..S of x, finished by the group ahead kSkew (G - 1) steps after; with more samples
// than that these were all written in earlier steps.
template <size_t G, size_t H, bool kBell, size_t P, size_t S>
[[gnu::always_inline]] inline void chain_hand_over(const ChainStep* ca, ChainGroup<G>& a, const ChainStep* cb,
                                                   ChainGroup<H>& b, V2* x, size_t m) {
  if constexpr (S < kSkew * (G - 1)) {
    chain_tail_step<G, kBell, P, S>(ca, a, x, m);
    chain_head_step<H, kBell, S>(cb, b, x);
    chain_hand_over<G, H, kBell, P, S + 1>(ca, a, cb, b, x, m);
  }
}

// Every band busy at step t, whose parity is Q.
template <size_t G, bool kBell, size_t Q, size_t K = 0>
[[gnu::always_inline]] inline void chain_full_step(const ChainStep* c, ChainGroup<G>& g, V2* x, size_t t) {
  if constexpr (K < G) {
    constexpr size_t i = G - 1 - K;
    chain_band_at<G, kBell, Q>(c[i], g, i, t - kSkew * i, x);
    chain_full_step<G, kBell, Q, K + 1>(c, g, x, t);
  }
}

// The group over m >= kSkew (G - 1) + 1 samples, m of parity P: head, busy pairs, a last busy step when
// their count is odd, tail; the group in registers throughout.
template <size_t G, bool kBell, size_t P>
[[gnu::always_inline]] inline void chain_group_long(const ChainStep* c, ChainGroup<G>& g, V2* x, size_t m) {
  constexpr size_t busy_first = kSkew * (G - 1);
  chain_head_steps<G, kBell, 0>(c, g, x);
  const size_t busy_last = busy_first + ((m - busy_first) & ~size_t{1});
  if (busy_last > busy_first) chain_busy_steps<G, kBell>(c, g, x, busy_first, busy_last);
  if constexpr (P == 1) chain_full_step<G, kBell, 0>(c, g, x, m - 1);  // an odd count of busy steps
  chain_tail_steps<G, kBell, P, 0>(c, g, x, m);
}

// G bands over m samples of x in place; p and q hold each band's v[n-1] and v[n-2].
template <size_t G, bool kBell>
[[gnu::always_inline]] inline void chain_group(const ChainStep* c, V2* p, V2* q, V2* x, size_t m) {
  ChainGroup<G> g{};  // the lines are written before they are read; cleared so that copies are too
  for (size_t i = 0; i < G; ++i) {
    g.vs[i][1] = p[i];  // sample 0 takes v[-2] from vs[0]
    g.vs[i][0] = q[i];
  }
  const size_t busy_first = kSkew * (G - 1);
  if (m > busy_first) {
    if (m & 1) {
      chain_group_long<G, kBell, 1>(c, g, x, m);
    } else {
      chain_group_long<G, kBell, 0>(c, g, x, m);
    }
  } else {
    // Too short for every band to be busy at once: step by step.
    const size_t steps = m + kSkew * (G - 1);
    for (size_t t = 0; t < steps; ++t) chain_edge_step<G, kBell>(c, g, x, t, m);
  }
  for (size_t i = 0; i < G; ++i) {
    p[i] = g.vs[i][(m + 1) & 1];
    q[i] = g.vs[i][m & 1];
  }
}

// n bands over m samples: groups of kGroup bands, one pass over the run each, the last group shorter.
// A group of four keeps its eight states and six waiting outputs in registers and still has enough
// independent sections per step to cover the update's latency.
constexpr size_t kGroup = 4;

template <size_t G>
[[gnu::always_inline]] inline void chain_load(ChainGroup<G>& g, const V2* p, const V2* q) {
  g = ChainGroup<G>{};
  for (size_t i = 0; i < G; ++i) {
    g.vs[i][1] = p[i];
    g.vs[i][0] = q[i];
  }
}

template <size_t G, size_t P>
[[gnu::always_inline]] inline void chain_store(const ChainGroup<G>& g, V2* p, V2* q) {
  for (size_t i = 0; i < G; ++i) {
    p[i] = g.vs[i][(P + 1) & 1];
    q[i] = g.vs[i][P & 1];
  }
}

// A group's busy steps from step `first` (even) to its last sample, every band busy.
template <size_t G, bool kBell, size_t P>
[[gnu::always_inline]] inline void chain_busy_rest(const ChainStep* c, ChainGroup<G>& g, V2* x, size_t first,
                                                   size_t m) {
  const size_t last = first + ((m - first) & ~size_t{1});
  if (last > first) chain_busy_steps<G, kBell>(c, g, x, first, last);
  if constexpr (P == 1) chain_full_step<G, kBell, 0>(c, g, x, m - 1);  // first even, m odd: one left
}

// The last group of H < kGroup bands behind a full group, then its own steps to the end.
template <size_t H, bool kBell, size_t P>
[[gnu::always_inline]] inline void chain_last_group(const ChainStep* c, ChainGroup<kGroup>& a, V2* p, V2* q,
                                                    V2* x, size_t m) {
  ChainGroup<H> b;
  chain_load(b, p + kGroup, q + kGroup);
  chain_hand_over<kGroup, H, kBell, P, 0>(c, a, c + kGroup, b, x, m);
  chain_store<kGroup, P>(a, p, q);
  chain_busy_rest<H, kBell, P>(c + kGroup, b, x, kSkew * (kGroup - 1), m);
  chain_tail_steps<H, kBell, P, 0>(c + kGroup, b, x, m);
  chain_store<H, P>(b, p + kGroup, q + kGroup);
}

// More than kGroup bands over m > kSkew (kGroup - 1) samples of parity P, group after group with each
// hand-over overlapped.
template <bool kBell, size_t P>
[[gnu::always_inline]] inline void chain_pipeline(const ChainStep* c, V2* p, V2* q, size_t n, V2* x,
                                                  size_t m) {
  constexpr size_t kFill = kSkew * (kGroup - 1);
  ChainGroup<kGroup> a;
  chain_load(a, p, q);
  chain_head_steps<kGroup, kBell, 0>(c, a, x);
  chain_busy_rest<kGroup, kBell, P>(c, a, x, kFill, m);
  size_t i = 0;
  for (; i + 2 * kGroup <= n; i += kGroup) {
    ChainGroup<kGroup> b;
    chain_load(b, p + i + kGroup, q + i + kGroup);
    chain_hand_over<kGroup, kGroup, kBell, P, 0>(c + i, a, c + i + kGroup, b, x, m);
    chain_store<kGroup, P>(a, p + i, q + i);
    chain_busy_rest<kGroup, kBell, P>(c + i + kGroup, b, x, kFill, m);
    a = b;
  }
  switch (n - i - kGroup) {
    case 0:
      chain_tail_steps<kGroup, kBell, P, 0>(c + i, a, x, m);
      chain_store<kGroup, P>(a, p + i, q + i);
      break;
    case 1:
      chain_last_group<1, kBell, P>(c + i, a, p + i, q + i, x, m);
      break;
    case 2:
      chain_last_group<2, kBell, P>(c + i, a, p + i, q + i, x, m);
      break;
    default:
      chain_last_group<3, kBell, P>(c + i, a, p + i, q + i, x, m);
      break;
  }
}

template <bool kBell>
[[gnu::always_inline]] inline void chain_kernel(const ChainStep* c, V2* p, V2* q, size_t n, V2* x, size_t m) {
  if (n > kGroup && m > kSkew * (kGroup - 1)) {
    if (m & 1) {
      chain_pipeline<kBell, 1>(c, p, q, n, x, m);
    } else {
      chain_pipeline<kBell, 0>(c, p, q, n, x, m);
    }
    return;
  }
  size_t i = 0;
  for (; i + kGroup <= n; i += kGroup) chain_group<kGroup, kBell>(c + i, p + i, q + i, x, m);
  switch (n - i) {
    case 1:
      chain_group<1, kBell>(c + i, p + i, q + i, x, m);
      break;
    case 2:
      chain_group<2, kBell>(c + i, p + i, q + i, x, m);
      break;
    case 3:
      chain_group<3, kBell>(c + i, p + i, q + i, x, m);
      break;
    default:
      break;
  }
}

void chain_baseline(bool bell, const ChainStep* c, V2* p, V2* q, size_t n, V2* x, size_t m) {
  if (bell) {
    chain_kernel<true>(c, p, q, n, x, m);
  } else {
    chain_kernel<false>(c, p, q, n, x, m);
  }
}
#if VQ_DISPATCH_X86
// The same operations in VEX form.
VQ_TARGET_AVX2 void chain_avx2(bool bell, const ChainStep* c, V2* p, V2* q, size_t n, V2* x, size_t m) {
  if (bell) {
    chain_kernel<true>(c, p, q, n, x, m);
  } else {
    chain_kernel<false>(c, p, q, n, x, m);
  }
}
#endif

// One pass of up to kEqBands sections over the frames, on the widest kernel the processor runs.
void chain_pass(bool bell, const ChainStep* c, V2* p, V2* q, size_t n, V2* x, size_t m) {
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    chain_avx2(bell, c, p, q, n, x, m);
  } else {
    chain_baseline(bell, c, p, q, n, x, m);
  }
#else
  chain_baseline(bell, c, p, q, n, x, m);
#endif
}

// A pass's direct-form states back into their bands.
template <class Bands, class ChainT>
void keep_chain_states(Bands& bands, const ChainT& chain, size_t from, size_t n, const V2* p, const V2* q) {
  for (size_t i = 0; i < n; ++i) {
    EqBandState& b = bands[chain.band[from + i]];
    const size_t k = chain.section[from + i];
    b.direct[k][0][0] = flush(p[i][0]);
    b.direct[k][0][1] = flush(q[i][0]);
    b.direct[k][1][0] = flush(p[i][1]);
    b.direct[k][1][1] = flush(q[i][1]);
  }
}

V2 splat2(double v) { return V2{v, v}; }

// flush() on both lanes of each state, in place.
void flush_lanes(V2* v, size_t n) {
  for (size_t i = 0; i < n; ++i) v[i] = V2{flush(v[i][0]), flush(v[i][1])};
}

// A bell's m1 is the scale of its direct-form state, which must hand the trapezoidal states back.
bool chain_bell(const EqSection& e) { return e.m0 == 1.0 && e.m2 == 0.0 && std::fabs(e.m1) > 1e-12; }

// The direct form of a two-pole section at scale r (see ChainStep): in, al1, al2, d0, d1, d2.
std::array<double, 6> chain_step_of(const EqSection& e, double r) {
  const double in = e.a2 * r;
  const double al1 = 2.0 * (e.g * e.g - 1.0) * e.a1;
  const double al2 = (1.0 - e.g * e.k + e.g * e.g) * e.a1;
  const double lp = e.m2 * e.g;  // weight of v + 2 v[n-1] + v[n-2] at scale 1
  const double b0 = (e.m1 + lp) / r, b1 = (2.0 * lp) / r, b2 = (lp - e.m1) / r;
  return {in, al1, al2, e.m0 + b0 * in, b1 - b0 * al1, b2 - b0 * al2};
}

// A band joins runs at rest: its section's trapezoidal states into the direct form, at the scale that
// lets a run of bells take y = x + v - v[n-2] (any scale suits the general form).
void take_over_states(EqBandState& b) {
  for (size_t k = 0; k < b.count; ++k) {
    const EqSection& e = b.sections[k];
    const double r = chain_bell(e) ? e.m1 : 1.0;
    const double w1 = 0.25 * r, w2 = 0.25 * r / e.g;
    for (size_t ch = 0; ch < 2; ++ch) {
      const double s1 = b.states[k][ch][0], s2 = b.states[k][ch][1];
      b.direct[k][ch][0] = w1 * s1 + w2 * s2;
      b.direct[k][ch][1] = w2 * s2 - w1 * s1;
    }
    b.direct_scale[k] = r;
    b.direct_step[k] = chain_step_of(e, r);
  }
  b.direct_live = true;
}

// A band that ran at rest in a direct form gives its section's trapezoidal states back, before anything
// else uses them or the section changes (s1 = 2 (v[n] - v[n-1]) / r, s2 = 2 g (v[n] + v[n-1]) / r).
void hand_back_states(EqBandState& b) {
  if (!b.direct_live) return;
  b.direct_live = false;
  for (size_t k = 0; k < b.count; ++k) {
    const double r = b.direct_scale[k];
    const double w1 = 2.0 / r, w2 = 2.0 * b.sections[k].g / r;
    for (size_t ch = 0; ch < 2; ++ch) {
      b.states[k][ch][0] = flush(w1 * (b.direct[k][ch][0] - b.direct[k][ch][1]));
      b.states[k][ch][1] = flush(w2 * (b.direct[k][ch][0] + b.direct[k][ch][1]));
    }
  }
}

}  // namespace

void EqDevice::run_chain(Chain& chain, V2* x, size_t m) {
  // Passes of up to kEqBands sections, one after another over the same frames.
  for (size_t from = 0; from < chain.count; from += kEqBands) {
    const size_t n = std::min(kEqBands, chain.count - from);
    ChainStep c[kEqBands];
    V2 p[kEqBands], q[kEqBands];
    bool bell = true;
    for (size_t i = 0; i < n; ++i) {
      EqBandState& b = bands_[chain.band[from + i]];
      const size_t k = chain.section[from + i];
      if (!b.direct_live) take_over_states(b);
      bell = bell && chain_bell(b.sections[k]);  // then its scale is m1
      p[i] = V2{b.direct[k][0][0], b.direct[k][1][0]};
      q[i] = V2{b.direct[k][0][1], b.direct[k][1][1]};
      const std::array<double, 6>& d = b.direct_step[k];
      c[i] = {splat2(d[0]), splat2(d[1]), splat2(d[2]), splat2(d[3]), splat2(d[4]), splat2(d[5])};
    }
    chain_pass(bell, c, p, q, n, x, m);
    keep_chain_states(bands_, chain, from, n, p, q);
  }
  chain.count = 0;
}

void EqDevice::run_chain(Chain& chain, double* l, double* r, size_t m) {
  if (chain.count == 0) return;
  V2 x[kChunk];
  for (size_t j = 0; j < m; ++j) x[j] = V2{l[j], r[j]};
  run_chain(chain, x, m);
  for (size_t j = 0; j < m; ++j) {
    l[j] = x[j][0];
    r[j] = x[j][1];
  }
}

// [SECTION] glide and band processing

// A band's running parameters towards its target: a hard change swaps them in while the band is faded out,
// otherwise frequency, Q and gain glide and a dynamic band's gain follows its detector.
void EqDevice::glide_band(EqBandState& b, size_t m, double c, double a_k) {
  EqBand& run = b.running;
  const EqBand& tgt = b.target;
  if (b.fade == 0.0) {
    const bool hard = run.type != tgt.type || run.slope != tgt.slope;
    const bool differs = hard || run.on != tgt.on || run.freq != tgt.freq || run.gain != tgt.gain ||
                         run.q != tgt.q || run.dyn_thresh != tgt.dyn_thresh ||
                         run.dyn_range != tgt.dyn_range || run.place != tgt.place;
    if (differs) swap_in(b);
  } else {
    run.freq = glide_log(run.freq, tgt.freq, c);
    run.q = glide_log(run.q, tgt.q, c);
    run.gain = std::fabs(run.gain - tgt.gain) < 0.001 ? tgt.gain : tgt.gain + (run.gain - tgt.gain) * c;
    const bool was_dynamic = is_dynamic(run);
    run.dyn_thresh = tgt.dyn_thresh;
    run.dyn_range = tgt.dyn_range;
    run.on = tgt.on;
    if (is_dynamic(run) && !was_dynamic) {
      // Turned dynamic while playing: the detector has not heard the band until now.
      b.env = 0.0;
      b.detector_primed = true;
    }
    if (is_dynamic(run)) {
      const double level = gain_to_db_log10(b.env, 1e-9);
      const double over = level - run.dyn_thresh;
      const double knee = over <= -3.0 ? 0.0 : (over >= 3.0 ? over : (over + 3.0) * (over + 3.0) / 12.0);
      const double range = run.dyn_range * scale_;
      const double reach = std::min(std::fabs(range), 0.5 * knee);
      const double t = range > 0.0 ? reach : (range < 0.0 ? -reach : 0.0);
      const double fc = std::clamp(run.freq, 20.0, 20000.0);
      const double attack_ms = std::clamp(2000.0 / fc, 1.0, 40.0);
      const double release_ms = std::clamp(30000.0 / fc, 80.0, 400.0) * (1.0 + 2.0 * b.activity);
      const double time_ms = std::fabs(b.dyn_gain) < std::fabs(t) ? attack_ms : release_ms;
      b.dyn_gain = t + (b.dyn_gain - t) * std::exp(-static_cast<double>(m) / (time_ms * 0.001 * rate_));
      const double a = std::fabs(range) <= 1e-6 ? 0.0 : std::min(1.0, std::fabs(b.dyn_gain / range));
      b.activity += (a - b.activity) * a_k;
    } else {
      b.dyn_gain *= c;
      if (std::fabs(b.dyn_gain) < 0.001) b.dyn_gain = 0.0;
      b.activity = 0.0;
    }
    redesign_if_moved(b);
  }
}

void EqDevice::redesign_if_moved(EqBandState& b) {
  const double gain = design_gain_of(b.running, scale_, b.dyn_gain);
  if (b.running.freq != b.designed_freq || gain != b.designed_gain || b.running.q != b.designed_q) {
    hand_back_states(b);
    update_band(b);
  }
}

void EqDevice::swap_in(EqBandState& b) {
  b.direct_live = false;  // its states start again from 0
  b.running = b.target;
  b.env = b.dyn_gain = b.activity = 0.0;
  std::fill(&b.states[0][0][0], &b.states[0][0][0] + kEqMaxSections * 4, 0.0);
  std::fill(&b.detector_states[0][0], &b.detector_states[0][0] + 4, 0.0);
  update_band(b);
}

void EqDevice::settle() {
  unsettle();
  scale_ = scale_target_;
  output_gain_ = out_target_;
  if (solo_ != solo_target_) {
    solo_ = solo_target_;
    clear_solo_states();
  }
  solo_fade_ = solo_ != 0 ? 1.0 : 0.0;
  for (EqBandState& b : bands_) {
    const EqBand& run = b.running;
    const EqBand& tgt = b.target;
    // A change the band would fade out for is swapped in at once; a glide lands with the states kept.
    if (run.on != tgt.on || run.type != tgt.type || run.slope != tgt.slope || run.place != tgt.place) {
      swap_in(b);
    } else {
      b.running = tgt;
      redesign_if_moved(b);
    }
    b.fade = tgt.on ? 1.0 : 0.0;
  }
}

void EqDevice::process_band(EqBandState& b, size_t index, double* l, double* r, size_t m, double c,
                            double a_k, Chain& chain) {
  glide_band(b, m, c, a_k);
  const EqBand& run = b.running;
  const EqBand& tgt = b.target;
  const bool dynamic = is_dynamic(run);
  const bool settled_on =
      b.fade == 1.0 && run.type == tgt.type && run.slope == tgt.slope && run.place == tgt.place && tgt.on;
  if (settled_on && !dynamic && chainable(b)) {
    b.resting = band_settled(b) && scale_ == scale_target_;  // not while the scale still moves it
    chain.add(index, b.count);
    tap_shared->set_slot(static_cast<int>(index), 0.0f);
    return;
  }
  run_chain(chain, l, r, m);
  hand_back_states(b);
  double env_release = 0.0;
  if (dynamic) {
    const double fc = std::clamp(run.freq, 20.0, 20000.0);
    const double T = std::clamp(3.0 / fc, 0.004, 0.1);
    env_release = std::exp(-1.0 / (T * rate_));
  }
  const double fade_target =
      (run.type == tgt.type && run.slope == tgt.slope && run.place == tgt.place && tgt.on) ? 1.0 : 0.0;
  double fades[kSub];
  band_fades(b, fade_target, fade_step_, fades, m);

  const uint8_t place = run.place;
  const bool on_a = acts_on_a(place);
  const bool on_b = acts_on_b(place);
  double ms_a[kSub], ms_b[kSub];
  double* ch_a = l;
  double* ch_b = r;
  if (is_mid_side(place)) {
    for (size_t j = 0; j < m; ++j) {
      ms_a[j] = (l[j] + r[j]) * 0.5;
      ms_b[j] = (l[j] - r[j]) * 0.5;
    }
    ch_a = ms_a;
    ch_b = ms_b;
  }

  if (dynamic) detect_band_level(b, ch_a, ch_b, on_a, on_b, env_release, m);
  if (on_a && on_b) {
    filter_band_pair(b, ch_a, ch_b, fades, m);
  } else {
    filter_band_single(b, on_a ? 0 : 1, ch_a, ch_b, fades, m);
  }

  if (is_mid_side(place)) {
    for (size_t j = 0; j < m; ++j) {
      l[j] = ch_a[j] + ch_b[j];
      r[j] = ch_a[j] - ch_b[j];
    }
  }
  tap_shared->set_slot(static_cast<int>(index), dynamic ? static_cast<float>(b.dyn_gain) : 0.0f);
}

// [SECTION] listening

namespace {

// eq_section_tick, keeping what the section's integrators put out (band-pass, low-pass) and the input:
// each new state is twice its integrator's output less the old one.
inline double solo_tick(const EqSection& s, double x, double& s1, double& s2, double* held) {
  const double before1 = s1, before2 = s2;
  const double y = eq_section_tick(s, x, s1, s2);
  held[0] = 0.5 * (before1 + s1);
  held[1] = 0.5 * (before2 + s2);
  held[2] = x;
  return y;
}

bool same_section(const EqSection& a, const EqSection& b) {
  return a.g == b.g && a.k == b.k && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2;
}

// A trapezoidal state is the integrator's output plus g times its input. Near Nyquist g reaches
// tan(0.49 pi) ~ 32, so a lower design reading those states as they are plays a burst many times the
// input; the new section instead starts with its integrators where the old ones stood. Below that the
// states are kept as they are, which steps less on an ordinary jump.
constexpr double kCarryFromG = 4.0;  // tan(pi f / rate) above 4: a design within about 0.42 of the rate

void carry_states(const EqSection& s, const double* held, double& s1, double& s2) {
  const double bp = held[0], lp = held[1], x = held[2];
  s1 = bp + s.g * (x - s.k * bp - lp);
  s2 = lp + s.g * bp;
}

}  // namespace

void EqDevice::clear_solo_states() {
  std::fill(&solo_states_[0][0], &solo_states_[0][0] + 4, 0.0);
  std::fill(&solo_held_[0][0], &solo_held_[0][0] + 6, 0.0);
}

void EqDevice::listen(const double* dry_l, const double* dry_r, double* l, double* r, size_t m) {
  if (solo_ != solo_target_ && solo_fade_ == 0.0) {
    solo_ = solo_target_;
    clear_solo_states();
  }
  if (solo_ == 0) return;
  const EqBand& band = bands_[solo_ - 1].target;
  const EqSection s = solo_design(band, rate_);
  if (!same_section(s, solo_section_)) {
    if (solo_section_.g > kCarryFromG)
      for (int ch = 0; ch < 2; ++ch)
        carry_states(s, solo_held_[ch], solo_states_[ch][0], solo_states_[ch][1]);
    solo_section_ = s;
  }
  const uint8_t place = band.place;
  const bool on_a = acts_on_a(place);
  const bool on_b = acts_on_b(place);
  const bool ms = is_mid_side(place);
  const double toward = solo_ == solo_target_ ? 1.0 : 0.0;
  double fade = solo_fade_;
  double a1 = solo_states_[0][0], a2 = solo_states_[0][1];
  double b1 = solo_states_[1][0], b2 = solo_states_[1][1];
  for (size_t j = 0; j < m; ++j) {
    fade = fade < toward ? std::min(toward, fade + fade_step_) : std::max(toward, fade - fade_step_);
    const double ca = ms ? (dry_l[j] + dry_r[j]) * 0.5 : dry_l[j];
    const double cb = ms ? (dry_l[j] - dry_r[j]) * 0.5 : dry_r[j];
    double la = on_a ? solo_tick(s, ca, a1, a2, solo_held_[0]) : 0.0;
    double lb = on_b ? solo_tick(s, cb, b1, b2, solo_held_[1]) : 0.0;
    if (ms) {
      const double left = la + lb;
      lb = la - lb;
      la = left;
    }
    l[j] += (la - l[j]) * fade;
    r[j] += (lb - r[j]) * fade;
  }
  solo_fade_ = fade;
  solo_states_[0][0] = flush(a1);
  solo_states_[0][1] = flush(a2);
  solo_states_[1][0] = flush(b1);
  solo_states_[1][1] = flush(b2);
}

// [SECTION] the settled path

// True when a sub-block would leave the band as it is: off and silent, or on at full fade with nothing to
// glide, fade or follow.
bool EqDevice::band_settled(const EqBandState& b) const {
  const EqBand& run = b.running;
  const EqBand& tgt = b.target;
  if (!tgt.on && b.fade == 0.0) return true;
  return b.fade == 1.0 && tgt.on && run.on && run.type == tgt.type && run.slope == tgt.slope &&
         run.place == tgt.place && run.freq == tgt.freq && run.q == tgt.q && run.gain == tgt.gain &&
         run.dyn_thresh == tgt.dyn_thresh && run.dyn_range == tgt.dyn_range && !is_dynamic(run) &&
         b.dyn_gain == 0.0 && b.activity == 0.0 && b.designed_freq == run.freq && b.designed_q == run.q &&
         b.designed_gain == design_gain_of(run, scale_, 0.0);
}

bool EqDevice::chainable(const EqBandState& b) {
  return b.count >= 1 && !b.sections[0].one_pole && b.running.place == kEqStereo;
}

void EqDevice::unsettle() {
  settled_ = false;
  if (steady_built_) {
    // The run kept its states in lanes: back into the bands, as a pass's end leaves them.
    const Chain& chain = steady_chain_;
    for (size_t i = 0; i < chain.count; ++i) {
      EqBandState& b = bands_[chain.band[i]];
      const size_t k = chain.section[i];
      b.direct[k][0][0] = steady_p_[i][0];
      b.direct[k][0][1] = steady_q_[i][0];
      b.direct[k][1][0] = steady_p_[i][1];
      b.direct[k][1][1] = steady_q_[i][1];
    }
  }
  steady_built_ = false;
  for (EqBandState& b : bands_) b.resting = false;
}

bool EqDevice::steady() {
  if (settled_) return true;
  if (scale_ != scale_target_ || solo_ != 0 || solo_target_ != 0 || output_gain_ != out_target_) return false;
  // A dynamic or gliding band tends to stay so for a while: look at the last one found first.
  if (!band_settled(bands_[moving_band_])) return false;
  for (size_t i = 0; i < kEqBands; ++i) {
    if (!band_settled(bands_[i])) {
      moving_band_ = i;
      return false;
    }
  }
  settled_ = true;  // nothing moves until the next parameter change
  steady_count_ = 0;
  for (size_t i = 0; i < kEqBands; ++i) {
    if (bands_[i].target.on) steady_bands_[steady_count_++] = static_cast<uint8_t>(i);
  }
  steady_chained_ = true;
  for (size_t k = 0; k < steady_count_; ++k)
    steady_chained_ = steady_chained_ && chainable(bands_[steady_bands_[k]]);
  steady_built_ = false;
  return true;
}

void EqDevice::run_steady_chain(V2* x, size_t m) {
  Chain& chain = steady_chain_;
  if (!steady_built_) {
    chain.count = 0;
    for (size_t k = 0; k < steady_count_; ++k) {
      const size_t i = steady_bands_[k];
      chain.add(i, bands_[i].count);
      tap_shared->set_slot(static_cast<int>(i), 0.0f);  // a band at rest has no dynamic gain
    }
    for (size_t from = 0; from < chain.count; from += kEqBands) {
      const size_t n = std::min(kEqBands, chain.count - from);
      bool bell = true;
      for (size_t i = 0; i < n; ++i) {
        EqBandState& b = bands_[chain.band[from + i]];
        const size_t k = chain.section[from + i];
        if (!b.direct_live) take_over_states(b);
        bell = bell && chain_bell(b.sections[k]);
        const std::array<double, 6>& d = b.direct_step[k];
        steady_steps_[from + i] = {splat2(d[0]), splat2(d[1]), splat2(d[2]),
                                   splat2(d[3]), splat2(d[4]), splat2(d[5])};
        steady_p_[from + i] = V2{b.direct[k][0][0], b.direct[k][1][0]};
        steady_q_[from + i] = V2{b.direct[k][0][1], b.direct[k][1][1]};
      }
      steady_bell_[from / kEqBands] = bell;
    }
    steady_built_ = true;
  }
  for (size_t from = 0; from < chain.count; from += kEqBands) {
    const size_t n = std::min(kEqBands, chain.count - from);
    V2* p = steady_p_.data() + from;
    V2* q = steady_q_.data() + from;
    chain_pass(steady_bell_[from / kEqBands], steady_steps_.data() + from, p, q, n, x, m);
    flush_lanes(p, n);
    flush_lanes(q, n);
  }
}

// Up to kChunk frames with every band settled: band after band over the whole run (the same as sub-block
// after sub-block, since nothing moves), runs of chainable bands in one pass.
void EqDevice::process_steady(float* lo, float* ro, size_t len) {
  const double gain = output_gain_;
  if (steady_count_ == 0) {
    for (size_t j = 0; j < len; ++j) {
      lo[j] = static_cast<float>(static_cast<double>(lo[j]) * gain);
      ro[j] = static_cast<float>(static_cast<double>(ro[j]) * gain);
    }
    return;
  }
  // Both channels side by side, as the runs take them; a band of its own takes them apart.
  V2 x[kChunk];
  for (size_t j = 0; j < len; ++j) x[j] = V2{lo[j], ro[j]};
  if (steady_chained_) {
    run_steady_chain(x, len);
    for (size_t j = 0; j < len; ++j) {
      lo[j] = static_cast<float>(x[j][0] * gain);
      ro[j] = static_cast<float>(x[j][1] * gain);
    }
    return;
  }
  Chain chain;
  for (size_t k = 0; k < steady_count_; ++k) {
    const size_t i = steady_bands_[k];
    EqBandState& b = bands_[i];
    if (chainable(b)) {
      chain.add(i, b.count);
      tap_shared->set_slot(static_cast<int>(i), 0.0f);
      continue;
    }
    run_chain(chain, x, len);
    double l[kChunk], r[kChunk];
    for (size_t j = 0; j < len; ++j) {
      l[j] = x[j][0];
      r[j] = x[j][1];
    }
    for (size_t at = 0; at < len; at += kSub) {
      const size_t m = std::min(kSub, len - at);
      const bool full = m == kSub;
      const double c = full ? c_full_ : std::exp(-static_cast<double>(m) / (0.012 * rate_));
      const double a_k = full ? a_k_full_ : 1.0 - std::exp(-static_cast<double>(m) / rate_);
      process_band(b, i, l + at, r + at, m, c, a_k, chain);
    }
    for (size_t j = 0; j < len; ++j) x[j] = V2{l[j], r[j]};
  }
  run_chain(chain, x, len);
  for (size_t j = 0; j < len; ++j) {
    lo[j] = static_cast<float>(x[j][0] * gain);
    ro[j] = static_cast<float>(x[j][1] * gain);
  }
}

// [SECTION] process

// Up to kChunk frames while something moves. The globals glide per 16-frame sub-block first; then band
// after band over the whole run, each band through its own sub-blocks in order at that sub-block's scale
// (a band's sub-block needs only its own state and its input, so this is the same as sub-block after
// sub-block), the bands at rest together; then listening and the output gain.
void EqDevice::process_moving(float* lo, float* ro, size_t len) {
  double l[kChunk], r[kChunk], dry_l[kChunk], dry_r[kChunk];
  for (size_t j = 0; j < len; ++j) {
    l[j] = lo[j];
    r[j] = ro[j];
  }
  const bool listening = solo_ != 0 || solo_target_ != 0;
  if (listening) {
    std::copy(l, l + len, dry_l);
    std::copy(r, r + len, dry_r);
  }
  constexpr size_t kSubs = kChunk / kSub;
  double scales[kSubs], cs[kSubs], a_ks[kSubs];
  const size_t subs = (len + kSub - 1) / kSub;
  for (size_t k = 0; k < subs; ++k) {
    const size_t m = std::min(kSub, len - k * kSub);
    const bool full = m == kSub;
    if (std::fabs(scale_ - scale_target_) >= 0.0001) {
      const double f = full ? scale_c_full_ : std::exp(-static_cast<double>(m) / (0.02 * rate_));
      scale_ = scale_target_ + (scale_ - scale_target_) * f;
    } else {
      scale_ = scale_target_;
    }
    scales[k] = scale_;
    cs[k] = full ? c_full_ : std::exp(-static_cast<double>(m) / (0.012 * rate_));
    a_ks[k] = full ? a_k_full_ : 1.0 - std::exp(-static_cast<double>(m) / rate_);
  }
  const double scale_after = scale_;

  Chain chain;
  for (size_t i = 0; i < kEqBands; ++i) {
    EqBandState& b = bands_[i];
    if (!b.target.on && b.fade == 0.0) continue;
    if (b.resting) {
      // Nothing of it moves until the next change: it only waits for the run.
      chain.add(i, b.count);
      tap_shared->set_slot(static_cast<int>(i), 0.0f);
      continue;
    }
    run_chain(chain, l, r, len);
    for (size_t k = 0; k < subs; ++k) {
      if (!b.target.on && b.fade == 0.0) break;  // faded out: skipped from here on
      const size_t at = k * kSub, m = std::min(kSub, len - at);
      scale_ = scales[k];
      Chain own;  // the band itself, once it runs as if at rest
      process_band(b, i, l + at, r + at, m, cs[k], a_ks[k], own);
      run_chain(own, l + at, r + at, m);
    }
  }
  scale_ = scale_after;
  run_chain(chain, l, r, len);
  if (listening) {
    for (size_t at = 0; at < len; at += kSub) {
      const size_t m = std::min(kSub, len - at);
      listen(dry_l + at, dry_r + at, l + at, r + at, m);
    }
  }

  const double out_target = out_target_;
  double out_gain = output_gain_;
  if (out_gain == out_target) {
    // Settled: the glide below would give the target again on every sample.
    for (size_t j = 0; j < len; ++j) {
      lo[j] = static_cast<float>(l[j] * out_gain);
      ro[j] = static_cast<float>(r[j] * out_gain);
    }
  } else {
    for (size_t j = 0; j < len; ++j) {
      out_gain = out_target + (out_gain - out_target) * c_out_;
      if (std::fabs(out_gain - out_target) < 1e-6) out_gain = out_target;
      lo[j] = static_cast<float>(l[j] * out_gain);
      ro[j] = static_cast<float>(r[j] * out_gain);
    }
  }
  output_gain_ = out_gain;
}

void EqDevice::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  (void)ctx;
  const size_t n = std::min(left.size(), right.size());
  TapRing& in_ring = tap_shared->ring(0);
  TapRing& out_ring = tap_shared->ring(1);
  for (size_t start = 0; start < n;) {
    float* lo = left.data() + start;
    float* ro = right.data() + start;
    const size_t len = std::min(kChunk, n - start);
    start += len;
    if (!steady()) {
      tap_ring_push_mid(in_ring, lo, ro, len);
      process_moving(lo, ro, len);
      tap_ring_push_mid(out_ring, lo, ro, len);
    } else if (steady_count_ == 0 && output_gain_ == 1.0) {
      tap_ring_push_mid(in_ring, lo, ro, len, &out_ring);  // every band off: the output is the input
    } else {
      tap_ring_push_mid(in_ring, lo, ro, len);
      process_steady(lo, ro, len);
      tap_ring_push_mid(out_ring, lo, ro, len);
    }
  }
}

std::unique_ptr<Device> make_eq_device() {
  auto device = std::make_unique<EqDevice>();
  device->set_sample_rate(48000.0f, 1024);
  return device;
}

}  // namespace vq
