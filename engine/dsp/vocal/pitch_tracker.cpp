// Pitch detector: decimation, hop scheduling and the square-difference analysis with its voicing rules.
#include "engine/dsp/vocal/pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/common/dispatch.h"
#include "engine/dsp/common/lanes.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// Turns a stream of filtered, decimated samples into a period estimate and a voiced flag, all held
// in the caller's PitchTracker. Each push adds to a decimation sum; when a hop completes, analyse
// copies the newest samples out of the ring, correlates them over a range of lags, picks one peak
// and updates the counters that later analyses depend on. Rejected analyses leave through fail, so
// the two share the voicing rules. The buffers must come from pitch_tracker_new before anything is
// pushed, and the lag bounds must be set after the sample rate, because they are computed from the
// decimated rate.
constexpr double kPi = 3.14159265358979323846;

// Dot product and energy over contiguous data, eight lanes at a time so the compiler keeps them in
// vector registers without reassociating a single running sum.
inline float dot(const float* a, const float* b, uint64_t n) {
  float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 8; ++k) acc[k] += a[i + k] * b[i + k];
  }
  float tail = 0.0f;
  for (; i < n; ++i) tail += a[i] * b[i];
  // The lanes are added in this exact order because dots and dots8 repeat it; changing one alone
  // would make their results differ in the last bits.
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7])) + tail;
}

#pragma GCC diagnostic ignored "-Wpsabi"  // 32-byte lanes stay inside always-inlined code

// dot(ref, seg - k, n) for k < K at once, each sum formed exactly as dot forms it.
template <int K>
[[gnu::always_inline]] inline void dots(const float* ref, const float* seg, uint64_t n, float* out) {
  using lanes::F8;
  F8 acc[K] = {};
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    F8 r;
    std::memcpy(&r, ref + i, sizeof r);
    for (int k = 0; k < K; ++k) {
      F8 b;
      std::memcpy(&b, seg - k + i, sizeof b);
      acc[k] += r * b;
    }
  }
  for (int k = 0; k < K; ++k) {
    float tail = 0.0f;
    for (uint64_t j = i; j < n; ++j) tail += ref[j] * seg[j - static_cast<uint64_t>(k)];
    const F8& a = acc[k];
    out[k] = ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7])) + tail;
  }
}

// dot(ref, seg - k, n) for k = 0..7 at once, each formed exactly as dot forms it: the eight sums' lanes
// are turned so that the final additions and the tail run across the eight lags side by side.
[[gnu::always_inline]] inline void dots8(const float* ref, const float* seg, uint64_t n, float* out) {
  using lanes::F8;
  F8 acc[8] = {};
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    F8 r;
    std::memcpy(&r, ref + i, sizeof r);
    for (int k = 0; k < 8; ++k) {
      F8 b;
      std::memcpy(&b, seg - k + i, sizeof b);
      acc[k] += r * b;
    }
  }
  // After the turn, one vector holds the same lane of all eight sums, so the final additions
  // produce eight finished lags at once.
  lanes::transpose8(acc);  // acc[m][k]: lane m of lag k's sum
  F8 tail = {};
  for (uint64_t j = i; j < n; ++j) {
    F8 back;  // seg[j - k] for k = 0..7
    // Loads seg[j - 7] to seg[j] in memory order; the shuffle below reverses them so that lane k
    // lines up with lag k.
    std::memcpy(&back, seg + j - 7, sizeof back);
    tail += ref[j] * __builtin_shufflevector(back, back, 7, 6, 5, 4, 3, 2, 1, 0);
  }
  const F8 sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7])) + tail;
  std::memcpy(out, &sum, sizeof sum);
}

// The raw correlations of one analysis, out[l] = dot(ref, last - l, window) for l < lags, eight lags at a
// time.
[[gnu::always_inline]] inline void correlations(const float* ref, const float* last, uint64_t window,
                                                uint64_t lags, float* out) {
  uint64_t l = 0;
  // A block of eight reads back to last - l - 7, which the loop condition keeps within the
  // requested lags. Leftover lags go singly, so nothing before last - (lags - 1) is touched; in
  // analyse that is the frame's first sample.
  for (; l + 8 <= lags; l += 8) dots8(ref, last - l, window, out + l);
  for (; l < lags; ++l) dots<1>(ref, last - l, window, out + l);
}

void correlations_generic(const float* ref, const float* last, uint64_t window, uint64_t lags, float* out) {
  correlations(ref, last, window, lags, out);
}

#if VQ_DISPATCH_X86
// Without fused multiply-adds, so both builds find the same pitches.
VQ_TARGET_AVX2 void correlations_avx2(const float* ref, const float* last, uint64_t window, uint64_t lags,
                                      float* out) {
  correlations(ref, last, window, lags, out);
}
#endif

void correlations_for(const float* ref, const float* last, uint64_t window, uint64_t lags, float* out) {
#if VQ_DISPATCH_X86
  if (use_avx2()) {
    correlations_avx2(ref, last, window, lags, out);
    return;
  }
#endif
  correlations_generic(ref, last, window, lags, out);
}

BiquadCoeffs low_pass(double rate, double f, double q_div) {
  const double w = 2.0 * kPi * f / rate;
  const double alpha = std::sin(w) / q_div;
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  BiquadCoeffs c;
  c.b0 = static_cast<float>(0.5 * (1.0 - cw) / a0);
  c.b1 = static_cast<float>((1.0 - cw) / a0);
  c.b2 = c.b0;
  c.a1 = static_cast<float>(-2.0 * cw / a0);
  c.a2 = static_cast<float>((1.0 - alpha) / a0);
  return c;
}

// Counterpart of low_pass with the same denominator; its numerator sums to zero, so a constant
// offset is removed entirely.
BiquadCoeffs high_pass(double rate, double f, double q_div) {
  const double w = 2.0 * kPi * f / rate;
  const double alpha = std::sin(w) / q_div;
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  BiquadCoeffs c;
  c.b0 = static_cast<float>(0.5 * (1.0 + cw) / a0);
  c.b1 = static_cast<float>(-(1.0 + cw) / a0);
  c.b2 = c.b0;
  c.a1 = static_cast<float>(-2.0 * cw / a0);
  c.a2 = static_cast<float>((1.0 - alpha) / a0);
  return c;
}

// Stops at 255 instead of wrapping to 0, since onset_count keeps rising for as long as a voiced
// note lasts.
inline uint8_t inc_sat(uint8_t v) { return v == 255 ? v : static_cast<uint8_t>(v + 1); }

// Records a rejected analysis. A voiced tracker survives one failure with its period held and
// drops to unvoiced on the second in a row; an unvoiced one loses its period at once. Onset
// confirmation starts over in both cases.
void fail(PitchTracker& t) {
  t.clarity = 0.0f;
  t.failure_count = inc_sat(t.failure_count);
  t.onset_count = 0;
  t.onset_candidate = 0.0f;
  if (t.voiced) {
    if (t.failure_count >= 2) {
      t.voiced = false;
      t.period = 0.0f;
    }
  } else {
    t.period = 0.0f;
  }
}

void analyse(PitchTracker& t) {
  const float p_held = t.period;
  const bool tracking = t.voiced && p_held > 0.0f;
  uint64_t lag_high = t.lag_max;
  uint64_t lag_low = t.lag_min;
  uint64_t window = std::max<uint64_t>(48, t.lag_max);
  // While tracking, the search narrows to roughly an octave either side of the held period. With
  // the default bounds and a held period of 80, lags 36 to 176 are searched with a window of 100
  // samples.
  if (tracking) {
    lag_high = std::min(t.lag_max, saturate_cast<uint64_t>(std::ceil(2.2f * p_held)));
    lag_low = std::max(t.lag_min, saturate_cast<uint64_t>(0.45f * p_held));
    window =
        std::clamp<uint64_t>(saturate_cast<uint64_t>(1.25f * p_held), 48, std::max<uint64_t>(48, t.lag_max));
  }
  // The frame holds at most 528 samples: the window never exceeds 258 and the lag end 260.
  window = std::min<uint64_t>(window, PitchTracker::kMaxLag);
  // tau0 and tau_end reach one lag beyond the searched range on each side, because a peak at the
  // edge needs both neighbours.
  const uint64_t tau_min = lag_low < 4 ? 3 : lag_low;
  const uint64_t tau0 = tau_min - 1;
  const uint64_t tau_end = std::min<uint64_t>(260, std::max(tau0 + 3, lag_high + 1));
  if (tau_end < tau0 + 2) {  // a lag range this short has no interior peak
    fail(t);
    return;
  }

  // Newest window + tau_end samples, oldest first.
  const uint64_t count = window + tau_end;
  float* frame = t.frame.data();
  // Before enough samples have been written this subtraction wraps below zero. The mask still
  // gives the right ring place, as 2048 divides 2^64, and those places hold the zeros left by the
  // clear.
  const uint64_t start = t.write_count - count;
  const uint64_t mask = PitchTracker::kRingLength - 1;
  const uint64_t first = start & mask;
  const uint64_t run = std::min(count, PitchTracker::kRingLength - first);
  std::copy_n(t.ring.data() + first, run, frame);
  std::copy_n(t.ring.data(), count - run, frame + run);

  const float* ref = frame + tau_end;
  const float e0 = dot(ref, ref, window);
  const float mean = e0 / static_cast<float>(window);
  t.energy_max = std::max(0.98f * t.energy_max, mean);
  // The level must pass an absolute floor and a floor relative to the recent maximum, which decays
  // by 2% per analysis. The negated form also sends a NaN mean to fail.
  if (!(mean > 2.5e-7f && mean > 2.5e-4f * t.energy_max)) {
    fail(t);
    return;
  }

  // NSDF with the lagged energy updated incrementally from one lag to the next.
  float* nsdf = t.nsdf.data();
  const float* seg0 = frame + (tau_end - tau0);
  float e_tau = dot(seg0, seg0, window);
  // Index 0 of nsdf is lag tau0, not lag 0; the loops below rely on that offset. The loop that
  // follows normalises these raw correlations in place.
  correlations_for(ref, seg0, window, tau_end - tau0 + 1, nsdf);
  for (uint64_t tau = tau0; tau <= tau_end; ++tau) {
    const float* seg = frame + (tau_end - tau);
    nsdf[tau - tau0] = 2.0f * nsdf[tau - tau0] / (e0 + e_tau + 1e-12f);
    // At tau_end the segment starts at the frame's first sample, so seg[-1] would lie outside the
    // buffer.
    if (tau < tau_end) {
      const float enter = seg[-1];
      const float leave = seg[window - 1];
      // Moving one lag back gains a sample at the front and loses one at the end. Rounding could
      // push the running energy below zero, hence the clamp.
      e_tau = std::max(0.0f, e_tau + enter * enter - leave * leave);
    }
  }

  const uint64_t c = tau_end - tau0;
  float l_max = 0.0f;
  for (uint64_t k = 1; k + 1 <= c; ++k) {
    // Strict on the left and not on the right, so a flat top counts once, at its first lag. The
    // peak loop below uses the same test.
    if (nsdf[k] > nsdf[k - 1] && nsdf[k] >= nsdf[k + 1]) l_max = std::max(l_max, nsdf[k]);
  }
  if (!(l_max > 0.2f)) {
    fail(t);
    return;
  }

  bool have_safe = false;
  float safe_lag = 0.0f, safe_height = 0.0f;
  bool have_near = false;
  float near_lag = 0.0f, near_height = 0.0f, near_dist = 0.0f;
  for (uint64_t k = 0; k + 2 <= c; ++k) {
    const float y0 = nsdf[k], y1 = nsdf[k + 1], y2 = nsdf[k + 2];
    if (!(y0 < y1 && y1 >= y2)) continue;
    const float tau = static_cast<float>(tau_min + k);
    const float q = y0 - 2.0f * y1 + y2;
    // Fits a parabola through the three points to place the peak between lags. Heights 0.6, 0.9,
    // 0.8 give q = -0.4, delta = 0.25 and a refined height of 0.9125. A nearly flat fit keeps the
    // whole lag.
    const float delta = std::fabs(q) <= 1e-9f ? 0.0f : std::clamp(0.5f * (y0 - y2) / q, -0.5f, 0.5f);
    const float v = y1 - 0.25f * (y0 - y2) * delta;
    const float lag = tau + delta;
    // Takes the shortest lag that comes within 90% of the best peak, since multiples of the true
    // period peak about as high and would read as lower octaves.
    if (!have_safe && y1 >= 0.9f * l_max) {
      have_safe = true;
      safe_lag = lag;
      safe_height = v;
    }
    if (tracking && y1 >= 0.85f * l_max) {
      const float d = std::fabs(lag / p_held - 1.0f);
      // Among strong peaks within 20% of the held period, the closest wins over a higher one,
      // which keeps a steady note from hopping octaves.
      if (d < 0.2f && (!have_near || d < near_dist)) {
        have_near = true;
        near_lag = lag;
        near_height = v;
        near_dist = d;
      }
    }
  }

  float period = 0.0f;
  float clarity = 0.0f;
  if (have_near) {
    period = near_lag;
    clarity = near_height;
    t.jump_count = 0;
  } else if (!have_safe) {
    fail(t);
    return;
  } else if (tracking) {
    clarity = safe_height;
    period = p_held;
    // A peak far from the held period must be seen three times, each within 8% of the first
    // sighting, before it replaces the period. Until then the held period is reported with the new
    // peak's clarity.
    if (t.jump_count > 0 && std::fabs(safe_lag / t.jump_candidate - 1.0f) < 0.08f) {
      t.jump_count = inc_sat(t.jump_count);
      if (t.jump_count > 2) period = safe_lag;
    } else {
      t.jump_candidate = safe_lag;
      t.jump_count = 1;
    }
  } else {
    period = safe_lag;
    clarity = safe_height;
  }

  // Starting a note demands a clarity of 0.8, keeping one only 0.55, so the voiced flag does not
  // flicker around a single threshold.
  if (!(period > 0.0f && clarity >= (t.voiced ? 0.55f : 0.8f))) {
    fail(t);
    return;
  }
  t.clarity = clarity;
  if (t.voiced) {
    t.onset_candidate = period;
  } else if (t.onset_candidate > 0.0f && std::fabs(period / t.onset_candidate - 1.0f) < 0.1f) {
    t.onset_candidate = period;
  } else {
    t.onset_candidate = period;
    // The first passing analysis, or one that strays 10% or more from the previous, restarts the
    // count at 1. Two more agreeing analyses then reach 3 and turn the tracker voiced.
    t.onset_count = 1;
    t.failure_count = 0;
    t.period = period;
    return;
  }
  t.onset_count = inc_sat(t.onset_count);
  t.failure_count = 0;
  if (!t.voiced && t.onset_count >= 3) {
    t.voiced = true;
    t.jump_count = 0;
  }
  t.period = period;
}

}  // namespace

PitchTracker pitch_tracker_new() {
  PitchTracker t;
  t.ring.assign(PitchTracker::kRingLength, 0.0f);
  t.frame.assign(PitchTracker::kFrameLength, 0.0f);
  t.nsdf.assign(PitchTracker::kNsdfLength, 0.0f);
  return t;
}

void pitch_tracker_clear(PitchTracker& t) {
  t.anti_alias.reset();
  t.low_cut.reset();
  t.sum = 0.0f;
  t.phase = 0;
  // Must be zeroed, because an analysis can run before the ring has filled and would otherwise
  // read the old signal.
  std::fill(t.ring.begin(), t.ring.end(), 0.0f);
  t.write_count = 0;
  t.hop_count = 0;
  t.period = 0.0f;
  t.clarity = 0.0f;
  t.energy_max = 0.0f;
  t.onset_candidate = 0.0f;
  t.voiced = false;
  t.onset_count = 0;
  t.failure_count = 0;
  t.jump_count = 0;
}

void pitch_tracker_set_sample_rate(PitchTracker& t, float sample_rate) {
  const double sr = sample_rate;
  // At 48000 Hz this gives 4 and a decimated rate of 12000; at 44100 Hz, 3.675 rounds to 4 and the
  // rate becomes 11025.
  t.decimation = std::max<uint64_t>(1, round_saturate<uint64_t>(sr / 12000.0));
  const double r = sr / static_cast<double>(t.decimation);
  t.decimated_rate = static_cast<float>(r);
  // Assigns only the coefficient part of the filter; the clear at the end resets its state. The
  // 0.49 limit keeps the cutoff below half the rate when the rate is low.
  static_cast<BiquadCoeffs&>(t.anti_alias) = low_pass(sr, std::min(2600.0, 0.49 * sr), 1.414);
  static_cast<BiquadCoeffs&>(t.low_cut) = high_pass(r, std::min(45.0, 0.49 * r), 1.414);
  pitch_tracker_clear(t);
}

void pitch_tracker_set_range(PitchTracker& t, float lowest_hz, float highest_hz) {
  const double r = t.decimated_rate;
  // At a decimated rate of 12000, a range of 80 to 1000 Hz gives lags 12 to 150. Rounding outwards
  // keeps both end pitches inside the search.
  t.lag_min = std::max<uint64_t>(3, saturate_cast<uint64_t>(std::floor(r / highest_hz)));
  t.lag_max = std::min<uint64_t>(PitchTracker::kMaxLag, saturate_cast<uint64_t>(std::ceil(r / lowest_hz)));
  // Runs last so that the bounds stay ordered even when the cap above pulled lag_max below
  // lag_min.
  t.lag_max = std::max(t.lag_max, t.lag_min);
}

bool pitch_tracker_push(PitchTracker& t, float x) {
  // The tiny offset keeps the filter's state from decaying into denormal numbers during silence,
  // which are slow to compute with.
  return pitch_tracker_push_filtered(t, t.anti_alias.process(x + 1e-15f));
}

void pitch_tracker_analyse(PitchTracker& t) { analyse(t); }

}  // namespace vq
