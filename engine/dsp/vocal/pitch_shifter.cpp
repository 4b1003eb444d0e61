// The grain shifter of the pitch-correction engine: pitch marks one period apart on matching points of
// the waveform, and windowed, resampled grains laid at the spacing the wanted pitch asks for.
#include <algorithm>
#include <cmath>

#include "engine/dsp/vocal/shifter_steps.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// Pitch marks and grains share one TuneEngine, and positions are absolute sample counts on the
// scale of its counter. detector_handover turns a detected period into a first set of marks, and
// track_marks extends them by matching the waveform one period on. schedule then plans a grain
// when the previous one reaches its centre and starts it half a window before its own, and render
// sums the active grains. fade_weight runs the complementary fade, and its state changes are what
// let schedule begin again after an ending.
constexpr double kPi = 3.14159265358979323846;

// Positions before sample 0 wrap correctly too, because the unsigned mask keeps the low bits. This
// needs a ring length that is a power of two.
inline float mono_at(const TuneEngine& e, int64_t i) {
  return e.ring_mono[static_cast<uint64_t>(i) & e.ring_mask];
}

// For s in 0 .. 1 the curve and its mirror add up to 1: s = 0.25 gives 0.15625 and s = 0.75 gives
// 0.84375. Overlapping windows and the fades rely on that.
inline float smoothstep01(float s) { return (3.0f - 2.0f * s) * s * s; }

// floor() without a library call (baseline x86-64 has no rounding instruction), saturating.
inline int64_t floor_to_int(double y) {
  int64_t i = saturate_cast<int64_t>(y);
  // The cast drops the fraction towards zero, so only negative non-integers need the step down:
  // -2.5 becomes -2, then -3.
  if (static_cast<double>(i) > y) --i;
  return i;
}

// Eight independent lanes, so the compiler can keep them in vector registers.
inline float dot8(const float* a, const float* b, int64_t n) {
  float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 8; ++k) acc[k] += a[i + k] * b[i + k];
  }
  float tail = 0.0f;
  for (; i < n; ++i) tail += a[i] * b[i];
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7])) + tail;
}

// mark_count counts the marks since the last lock, not the slots in use. Once the ring is full, a
// new mark overwrites the oldest one. The masking needs kMarks to be a power of two.
void push_mark(TuneEngine& e, double pos, float period) {
  const uint64_t slot = e.mark_count & (TuneEngine::kMarks - 1);
  e.mark_pos[slot] = pos;
  e.mark_period[slot] = period;
  ++e.mark_count;
}

// The wait mirrors the forward check in pitch_mark_refine, plus one sample. A mark at 1000 with an
// expected period of 100 is due at 1000 + 100 + 8 + 3 = 1111, while the search needs a counter of
// 1110.
uint64_t next_due_after(double mark, float expected) {
  const int64_t due = round_saturate<int64_t>(mark) + round_saturate<int64_t>(expected) +
                      saturate_cast<int64_t>(std::ceil(0.08f * expected)) + 3;
  return due < 0 ? 0 : static_cast<uint64_t>(due);
}

uint64_t take_slot(const TuneEngine& e) {
  for (uint64_t k = 0; k < e.grains.size(); ++k) {
    if (!e.grains[k].active) return k;
  }
  // With no free slot, the one after the latest start is taken over, which cuts off the grain in
  // it.
  return (e.last_slot + 1) & 3;
}

}  // namespace

// Compares the stretch ending just before `a` with stretches about x samples later or earlier, and
// returns the distance of the best match, refined below one sample. The engine's scratch buffer is
// overwritten, but marks and lock state stay as they are.
MarkMatch pitch_mark_refine(TuneEngine& e, int64_t a, float x, int64_t direction) {
  MarkMatch out;
  const int64_t p = std::max<int64_t>(0, round_saturate<int64_t>(x));
  const int64_t w = std::max<int64_t>(0, saturate_cast<int64_t>(std::ceil(0.08f * x)));
  const int64_t b = direction >= 0 ? 1 : -1;
  // A forward search needs samples that may not have arrived yet. The caller sees found = false
  // and has to try again later; a backward search reads only the past.
  if (b > 0 && static_cast<int64_t>(e.counter) < a + p + w + 2) return out;

  const int64_t m = std::clamp<int64_t>(p, 16, 1200);
  // The stride keeps the reference within its 128 scratch places: a period of 100 is compared at
  // 100 points with stride 1, and one of 1200 at 120 points with stride 10.
  const int64_t g = (m + 127) / 128;
  const int64_t h = m / g;
  const int64_t span = (h - 1) * g;  // a segment covers span + 1 samples
  // Scratch: the reference (h), the region every candidate lies in, then the correlations.
  const int64_t room = static_cast<int64_t>(TuneEngine::kScratch) - 128 - span;
  // The full search covers p - w - 2 to p + w + 2. The region and the correlations both grow with
  // the candidate count, hence room / 2. If space runs short, the longest distances are dropped.
  const int64_t k_count = std::max<int64_t>(1, std::min<int64_t>(2 * w + 5, room / 2));
  float* ref = e.scratch.data();
  float* region = ref + 128;
  float* corr = region + span + k_count;

  // Both segments are read oldest first; the dot products do not depend on the direction.
  float e_ref = 0.0f;
  const int64_t ref_start = a - 1 - span;
  for (int64_t j = 0; j < h; ++j) {
    ref[j] = mono_at(e, ref_start + j * g);
    e_ref += ref[j] * ref[j];
  }
  // This is the newest sample of candidate 0. With p = 100 and w = 8 going forward it is a + 89,
  // so candidate 10 ends at a + 99, exactly 100 after the reference's end at a - 1.
  const int64_t end0 = a + (p - w - 2) * b - 1;
  const int64_t end_lo = b > 0 ? end0 : end0 - (k_count - 1);
  const int64_t region_start = end_lo - span;
  const int64_t region_len = span + k_count;
  {
    const uint64_t mask = e.ring_mask;
    const uint64_t first = static_cast<uint64_t>(region_start) & mask;
    // The ring may wrap inside the region, so it is copied in up to two runs. The dot products can
    // then read it as one straight array.
    const uint64_t run = std::min<uint64_t>(static_cast<uint64_t>(region_len), mask + 1 - first);
    std::copy_n(e.ring_mono.data() + first, run, region);
    std::copy_n(e.ring_mono.data(), static_cast<uint64_t>(region_len) - run, region + run);
  }

  float e_cand = 0.0f;
  for (int64_t k = 0; k < k_count; ++k) {
    const int64_t offset = (end0 + k * b) - span - region_start;  // candidate start in the region
    const float* cand = region + offset;
    float num = 0.0f;
    if (g == 1) {
      num = dot8(ref, cand, h);
      if (k == 0) {
        e_cand = dot8(cand, cand, h);
      } else if (b > 0) {  // one sample left at the old end, one entered at the new one
        // Rounding could push the running energy slightly below zero, which the max prevents.
        // Index -1 stays inside the region, because from k = 1 on the candidate starts at least
        // one sample in.
        e_cand = std::max(0.0f, e_cand + cand[h - 1] * cand[h - 1] - cand[-1] * cand[-1]);
      } else {
        e_cand = std::max(0.0f, e_cand + cand[0] * cand[0] - cand[h] * cand[h]);
      }
      if (k % 32 == 31) e_cand = dot8(cand, cand, h);  // bound the drift of the running energy
    } else {
      e_cand = 0.0f;
      for (int64_t j = 0; j < h; ++j) {
        const float c = cand[j * g];
        num += ref[j] * c;
        e_cand += c * c;
      }
    }
    // Identical stretches give 1, and a level difference lowers the score: a candidate twice as
    // loud gives 2 * 2 / (1 + 4) = 0.8. The small constant makes silence score 0 instead of
    // dividing by zero.
    corr[k] = 2.0f * num / (e_cand + e_ref + 1e-12f);
  }

  int64_t best = 0;
  for (int64_t k = 1; k < k_count; ++k) {
    // The strict comparison keeps the shorter distance on a tie.
    if (corr[k] > corr[best]) best = k;
  }
  float delta = 0.0f;
  if (best >= 1 && best <= k_count - 2) {
    const float q = corr[best - 1] - 2.0f * corr[best] + corr[best + 1];
    // A parabola through the peak and its neighbours places the maximum between samples: 0.8, 0.9,
    // 0.86 give q = -0.14 and a shift of about +0.21. A peak at either end of the search has no
    // second neighbour and stays unshifted.
    if (std::fabs(q) > 1e-9f) delta = std::clamp(0.5f * (corr[best - 1] - corr[best + 1]) / q, -0.5f, 0.5f);
  }
  out.found = true;
  out.distance = static_cast<float>(p - w - 2 + best) + delta;
  out.confidence = corr[best];
  return out;
}

// Starts the marks afresh: the highest sample of the last period becomes the anchor, and with
// look-ahead the marks before it are recovered by matching backwards. The previous mark history is
// discarded.
void pitch_mark_lock(TuneEngine& e, float x) {
  const int64_t span = std::max<int64_t>(0, round_saturate<int64_t>(x));
  const int64_t now = static_cast<int64_t>(e.counter);
  int64_t anchor = now - span;
  float best = mono_at(e, anchor);
  for (int64_t i = now - span + 1; i <= now; ++i) {
    const float v = mono_at(e, i);
    if (v > best) {
      best = v;
      anchor = i;
    }
  }

  struct Step {
    double pos;
    float distance;
  };
  Step steps[24];
  int j = 0;
  double l = static_cast<double>(anchor);
  if (e.lookahead > 0 && x > 0.0f) {
    // Enough steps to reach back over the look-ahead, plus two: 1000 samples at a period of 100
    // give 12. The steps array caps this at 24.
    const int64_t n =
        std::min<int64_t>(24, saturate_cast<int64_t>(std::ceil(static_cast<double>(e.lookahead) / x)) + 2);
    float d = x;
    while (j < n) {
      const MarkMatch r = pitch_mark_refine(e, round_saturate<int64_t>(l), d, -1);
      if (!(r.found && r.confidence > 0.6f && r.distance > 0.0f)) break;
      steps[j++] = {l, r.distance};
      // The distance just measured is the guess for the next step back, so the walk can follow a
      // gliding pitch.
      d = r.distance;
      l -= d;
    }
  }
  e.mark_count = 0;
  if (j >= 1) {
    // Marks go in oldest first, since find_mark relies on positions rising with the index. The
    // earliest mark has no measured distance of its own and borrows that of the mark after it.
    push_mark(e, l, steps[j - 1].distance);
    for (int s = j - 1; s >= 0; --s) push_mark(e, steps[s].pos, steps[s].distance);
  } else {
    push_mark(e, static_cast<double>(anchor), x);
  }
  e.last_mark = static_cast<double>(anchor);
  e.locked = true;
  e.mark_period_now = x;
  e.period_slope = 0.0f;
  e.miss_count = 0;
  e.relock_count = 0;
  e.expected_period = std::max(8.0f, x);
  e.next_due = next_due_after(e.last_mark, e.expected_period);
}

namespace shifter {

// Gives the latest mark at or before t, and continues the grid at a constant period where t lies
// beyond the stored marks on either side.
MarkAt find_mark(const TuneEngine& e, double t) {
  if (e.mark_count == 0) return {t, e.expected_period};
  const auto newest = static_cast<int64_t>(e.mark_count - 1);
  if (e.last_mark <= t) {
    // Marks are extrapolated by at most 12 periods. With the last mark at 1000 and a period of
    // 100, t = 1250 gives 1200.
    const double k = std::min(12.0, std::floor((t - e.last_mark) / e.expected_period));
    if (k >= 1.0) return {e.last_mark + k * e.expected_period, e.expected_period, newest};
    return {e.last_mark, e.mark_period_now, newest};
  }
  const uint64_t n = std::min<uint64_t>(e.mark_count, TuneEngine::kMarks);
  for (uint64_t s = 0; s < n; ++s) {
    const uint64_t idx = (e.mark_count - 1 - s) & (TuneEngine::kMarks - 1);
    if (e.mark_pos[idx] <= t) return {e.mark_pos[idx], e.mark_period[idx], newest - static_cast<int64_t>(s)};
  }
  const uint64_t oldest = (e.mark_count - n) & (TuneEngine::kMarks - 1);
  const double m = e.mark_pos[oldest];
  const float q = std::max(8.0f, e.mark_period[oldest]);
  // Before the oldest mark the grid runs backwards: a mark at 1000, a period of 100 and t = 770
  // give 700. No stored index is returned, as no recorded mark stands behind the position.
  return {m - std::ceil((m - t) / q) * q, q};
}

// Averages backwards from mark `stored`, which must be at least 0 and still in the ring. At 48 kHz
// the window is 480 samples, so periods of 200 average two distances; a third would make 600.
float mean_period(const TuneEngine& e, int64_t stored) {
  constexpr int kMost = 4;
  constexpr float kJump = 0.05f;  // well above the scatter of one distance, well below a semitone
  const uint64_t mask = TuneEngine::kMarks - 1;
  const float first = e.mark_period[static_cast<uint64_t>(stored) & mask];
  // A window of about 10 ms: enough distances at high pitches, where one is noisiest in cents, and
  // little lag on vibrato at low ones.
  const float span = 0.010f * e.sample_rate;
  const int64_t oldest = std::max<int64_t>(1, static_cast<int64_t>(e.mark_count) - TuneEngine::kMarks + 1);
  float sum = first;
  int count = 1;
  // Mark 0 of a lock carries an assumed period, not a measured distance.
  for (int64_t k = stored - 1; k >= oldest && count < kMost; --k) {
    const float d = e.mark_period[static_cast<uint64_t>(k) & mask];
    const float mean = sum / static_cast<float>(count);
    if (sum + d > span || std::fabs(d - mean) > kJump * mean) break;
    sum += d;
    ++count;
  }
  return sum / static_cast<float>(count);
}

// An unvoiced result only drops the lock. Grains already sounding go on until plan_grain finds the
// lock gone and fades them out.
void detector_handover(TuneEngine& e) {
  if (!e.tracker.voiced) {
    e.locked = false;
    return;
  }
  // The tracker measures in decimated samples, while the marks count full-rate ones.
  const float p = static_cast<float>(e.tracker.decimation) * e.tracker.period;
  if (!(p > 0.0f)) return;
  if (!e.locked) {
    pitch_mark_lock(e, p);
  } else if (std::fabs(std::log2(e.mark_period_now / p)) > 0.3f) {
    if (++e.relock_count >= 4) pitch_mark_lock(e, p);
  } else {
    e.relock_count = 0;
  }
}

void track_marks(TuneEngine& e) {
  if (!e.locked || e.counter < e.next_due) return;
  const MarkMatch r = pitch_mark_refine(e, round_saturate<int64_t>(e.last_mark), e.expected_period, 1);
  if (!r.found) {
    e.next_due = e.counter + 1;
    return;
  }
  float distance = e.expected_period;
  // A poor match coasts on the expected period for up to two marks in a row; the third ends the
  // lock.
  if (r.confidence < 0.7f || !(r.distance > 0.0f)) {
    if (++e.miss_count >= 3) {
      e.locked = false;
      return;
    }
  } else {
    distance = r.distance;
    e.miss_count = 0;
  }
  // The slope needs the previous period, so it is updated before mark_period_now is overwritten.
  // From 100 to 102 with no earlier slope it becomes 1, and the next period is expected at 102.5.
  e.period_slope = 0.5f * (distance - e.mark_period_now) + 0.5f * e.period_slope;
  e.mark_period_now = distance;
  push_mark(e, e.last_mark + distance, distance);
  e.last_mark += distance;
  e.expected_period =
      std::max(8.0f, distance + std::clamp(0.5f * e.period_slope, -0.03f * distance, 0.03f * distance));
  e.next_due = next_due_after(e.last_mark, e.expected_period);
}

namespace {

// Places the first grain on a mark at least one expected period ahead, and resets the note state
// so that nothing carries over from an earlier phrase.
void start_synthesis(TuneEngine& e) {
  const double lambda = static_cast<double>(e.lookahead);
  const double now = static_cast<double>(e.counter);
  const double w0 = e.expected_period;
  const double b = now + w0 - lambda;
  const MarkAt m = find_mark(e, b + w0);
  double x = m.pos;
  const float w = m.period;
  while (x < b) x += std::max(8.0f, w);

  e.has_note = false;
  e.correction = 0.0f;
  e.note_time = 0.0f;
  e.tolerance_hold = false;
  e.median_set = false;
  e.last_source_period = w;
  e.last_spacing = w;

  const uint64_t slot = take_slot(e);
  Grain& g = e.grains[slot];
  g.centre = x + lambda;
  g.lag = lambda;
  // The window rises from exactly now, and the floor of 1 keeps render from dividing by zero.
  g.left_half = static_cast<float>(std::max(1.0, g.centre - now));
  g.right_half = w;
  g.rate = 1.0f;
  g.gain = 1.0f;
  g.active = true;
  e.last_slot = slot;
  e.last_centre = g.centre;
  e.last_lag = lambda;

  e.fade_state = 2;
  // The fade lasts as long as the grain's rise, so the two weights add up to 1 throughout.
  e.fade_length = g.left_half;
  e.fade_start = now;
  e.synthesising = true;
  e.grain_pending = false;
}

// Runs once the latest grain has reached its centre. It settles that grain's falling half along
// with the next grain's centre, size, rate and gain, since both sides of the overlap must match.
void plan_grain(TuneEngine& e) {
  const double q = e.last_centre;
  if (!e.locked) {
    const float tail = std::max(8.0f, e.last_source_period);
    // With the lock lost, the last grain falls over one period while the fade weight rises over
    // the same span.
    e.grains[e.last_slot].right_half = tail;
    e.fade_state = 3;
    e.fade_length = tail;
    e.fade_start = q;
    e.synthesising = false;
    return;
  }
  const double lambda = static_cast<double>(e.lookahead);
  const double v0 = e.last_lag;
  const double p0 = e.last_source_period;
  const double t0 = q - v0;
  // Aiming one and a half periods past the last source position finds the next mark even if it
  // comes up to half a period early or late.
  const MarkAt n = find_mark(e, t0 + 1.5 * p0);
  float h = n.period;
  // No newer mark: keep the last period, unless the marks were relocked onto a period this search
  // cannot reach (a legato leap down), or the grains would never leave the old one.
  if (n.pos <= t0 + 0.5 * p0 && n.period <= 1.5 * p0) h = static_cast<float>(p0);
  // The note is chosen by the mean of the last few mark distances (one is noisy by half a sample: the
  // note flipped on a breathy high note). Live, the grains keep their own period, which follows where
  // the source marks land (spaced by the mean, the corrected pitch scattered more); with the look-ahead,
  // a newer mark's mean is where they land.
  const float heard = n.stored >= 0 ? std::max(8.0f, mean_period(e, n.stored)) : std::max(8.0f, h);
  const float ps = e.lookahead > 0 && n.pos > t0 + 0.5 * p0 ? heard : std::max(8.0f, h);

  const float s = tune_note_target(e, ps, heard, e.last_spacing / e.sample_rate);
  // A shift of +12 semitones gives 2 and so halves the spacing. The limits bound how densely or
  // sparsely grains are laid.
  const float rho = std::clamp(std::exp2(s / 12.0f), 0.45f, 2.3f);
  const float gamma = std::clamp(e.formant_ratio * (e.formant_follow ? rho : 1.0f), 0.5f, 2.0f);

  const bool pass = std::fabs(s) < 5e-4f && std::fabs(gamma - 1.0f) < 1e-6f;
  bool sync = false;
  double spacing, half;
  if (pass) {
    const double delta = v0 - lambda;
    double distance;
    if (std::fabs(delta) < 0.5) {
      // The extra lag is gone, so the grain lands on the mark delayed by exactly the look-ahead.
      sync = true;
      distance = (n.pos > t0 + 0.5 * p0 ? n.pos : t0 + p0) + lambda - q;
    } else if (delta <= 0.5 * ps) {
      // A small extra lag is worked off by at most 0.35 % per grain: with a period of 200 and 30
      // samples too much, the spacing is 199.3, which gains 0.7.
      distance = ps - std::min(delta, 0.0035 * ps);
    } else {
      // Beyond half a period it is shorter to let the lag grow to a full period, where start_grain
      // can take the next newer mark and drop it at once.
      distance = ps + std::min(0.0035 * ps, std::max(0.0, ps - delta)) + 0.001;
    }
    spacing = std::max(8.0, distance);
    half = spacing;
  } else {
    spacing = std::max(8.0, static_cast<double>(ps / rho));
    // The half never exceeds the spacing, so a grain ends by its neighbour's centre. For a period
    // of 200 at rate 1, an octave up gives spacing and half 100; an octave down gives 400 and 200.
    half = std::max(6.0, std::min(static_cast<double>(ps / gamma), spacing));
  }
  e.grains[e.last_slot].right_half = static_cast<float>(half);
  e.last_source_period = ps;
  e.last_spacing = static_cast<float>(spacing);
  e.pending_centre = q + spacing;
  e.pending_half = static_cast<float>(half);
  e.pending_rate = gamma;
  // Makes up for the level lost in gaps between grains: spacing 400 with half 200 gives about
  // 1.41, and touching windows give 1.
  e.pending_gain = static_cast<float>(std::sqrt(spacing / half));
  e.in_sync = sync;
  e.pass_through = pass;
  e.grain_pending = true;
}

void start_grain(TuneEngine& e) {
  const double lambda = static_cast<double>(e.lookahead);
  const double pc = e.pending_centre;
  const double half = e.pending_half;
  double lag = lambda;
  if (!e.in_sync) {
    // Picks the newest mark the grain can use without reading past the input. A rate other than 1
    // runs ahead of the centre by |rate - 1| * half at one edge; 10 % and four samples are added
    // for the interpolator.
    const double t =
        pc - (std::fabs(e.pending_rate - 1.0f) * half * 1.1 + (e.pass_through ? lambda : lambda + 4.0)) +
        0.001;
    // With this lag the grain's centre reads the mark itself, and the delay never falls below the
    // look-ahead.
    lag = std::max(lambda, pc - find_mark(e, t).pos);
  }
  const uint64_t slot = take_slot(e);
  Grain& g = e.grains[slot];
  g.centre = pc;
  g.lag = lag;
  g.left_half = e.pending_half;
  g.right_half = e.pending_half;
  g.rate = e.pending_rate;
  g.gain = e.pending_gain;
  g.active = true;
  e.last_slot = slot;
  e.last_centre = pc;
  e.last_lag = lag;
  e.grain_pending = false;
}

}  // namespace

// Planning comes before starting, because with half equal to spacing the new grain is due at the
// very moment it is planned. A restart waits for fade state 0, which after an ending is reached in
// fade_weight.
void schedule(TuneEngine& e) {
  const double now = static_cast<double>(e.counter);
  if (!e.synthesising) {
    if (e.locked && e.fade_state == 0) start_synthesis(e);
  } else if (!e.grain_pending && now >= e.last_centre) {
    plan_grain(e);
  }
  if (e.grain_pending && now >= e.pending_centre - e.pending_half) start_grain(e);
}

Render render(TuneEngine& e) {
  Render out;
  const double now = static_cast<double>(e.counter);
  const int64_t now_i = static_cast<int64_t>(e.counter);
  const uint64_t mask = e.ring_mask;
  const uint64_t len = mask + 1;
  const float* rl = e.ring_left.data();
  const float* rr = e.ring_right.data();
  for (Grain& g : e.grains) {
    if (!g.active) continue;
    const float age = static_cast<float>(now - g.centre);
    if (age >= g.right_half) {
      g.active = false;
      continue;
    }
    const float u = age < 0.0f ? -age / g.left_half : age / g.right_half;
    if (!(u < 1.0f)) continue;
    // The read position moves at the grain's rate: centre 1000, lag 40 and rate 1.5 read 960 at
    // the centre and 975 ten samples later. It is held at the newest sample.
    const double y =
        std::min(now - g.lag + static_cast<double>(age) * (static_cast<double>(g.rate) - 1.0), now);
    const int64_t i = floor_to_int(y);
    const float f = static_cast<float>(y - static_cast<double>(i));
    // The fraction is rounded to 1/256. A result of 256 means the next whole sample, and 0 the
    // current one, so neither needs interpolation.
    const int p = saturate_cast<int>(256.0f * f + 0.5f);
    float vl, vr;
    if (p > 255) {
      const uint64_t k = static_cast<uint64_t>(i + 1) & mask;
      vl = rl[k];
      vr = rr[k];
    } else if (p == 0) {
      const uint64_t k = static_cast<uint64_t>(i) & mask;
      vl = rl[k];
      vr = rr[k];
    } else if (i + 4 > now_i) {
      const uint64_t k0 = static_cast<uint64_t>(i) & mask;
      const uint64_t k1 = static_cast<uint64_t>(std::min(i + 1, now_i)) & mask;
      vl = rl[k0] + (rl[k1] - rl[k0]) * f;
      vr = rr[k0] + (rr[k1] - rr[k0]) * f;
    } else {
      const float* row = e.interp.data() + static_cast<size_t>(p) * 8;
      const uint64_t k0 = static_cast<uint64_t>(i - 3) & mask;
      float sl = 0.0f, sr = 0.0f;
      if (k0 + 8 <= len) {
        const float* a = rl + k0;
        const float* b = rr + k0;
        for (int k = 0; k < 8; ++k) {
          sl += row[k] * a[k];
          sr += row[k] * b[k];
        }
      } else {
        for (int k = 0; k < 8; ++k) {
          const uint64_t idx = (k0 + static_cast<uint64_t>(k)) & mask;
          sl += row[k] * rl[idx];
          sr += row[k] * rr[idx];
        }
      }
      vl = sl;
      vr = sr;
    }
    const float weight = g.gain * (1.0f - smoothstep01(u));
    out.left += weight * vl;
    out.right += weight * vr;
    out.contributed = true;
  }
  return out;
}

// States 0 and 1 hold at 1 and 0, 2 falls and 3 rises. Finishing a fade changes the state here, so
// this must keep being called while one runs.
float fade_weight(TuneEngine& e) {
  switch (e.fade_state) {
    case 0:
      return 1.0f;
    case 1:
      return 0.0f;
    default:
      break;
  }
  const double s_raw = e.fade_length > 0.0f ? (static_cast<double>(e.counter) - e.fade_start) /
                                                  static_cast<double>(e.fade_length)
                                            : 1.0;
  const float s = static_cast<float>(std::max(0.0, s_raw));
  if (e.fade_state == 2) {
    if (s >= 1.0f) {
      e.fade_state = 1;
      return 0.0f;
    }
    return 1.0f - smoothstep01(s);
  }
  if (s >= 1.0f) {
    e.fade_state = 0;
    return 1.0f;
  }
  return smoothstep01(s);
}

// Each row is a Blackman-windowed sinc for a delay of p / 256 sample, with tap 3 on the sample at
// or before the read position.
void build_interp_table(std::vector<float>& table) {
  table.assign(static_cast<size_t>(TuneEngine::kTableRows) * 8, 0.0f);
  for (uint32_t p = 0; p < TuneEngine::kTableRows; ++p) {
    const double f = p / 256.0;
    double row[8];
    double sum = 0.0;
    for (int k = 0; k < 8; ++k) {
      const double x = k - 3 - f;
      const double sinc = std::fabs(x) < 1e-6 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double u = std::clamp(x / 4.0, -1.0, 1.0);
      const double w = 0.42 + 0.5 * std::cos(kPi * u) + 0.08 * std::cos(2.0 * kPi * u);
      row[k] = sinc * w;
      sum += row[k];
    }
    // Dividing by the sum gives the rows the same gain of 1 for a constant signal, so the level
    // does not ripple with the fraction.
    for (int k = 0; k < 8; ++k) table[static_cast<size_t>(p) * 8 + k] = static_cast<float>(row[k] / sum);
  }
}

// Ends synthesis at once, without a fade: grains are cut and the fade weight returns to 1. Old
// marks stay stored until the next lock clears them.
void stop(TuneEngine& e) {
  e.locked = false;
  for (Grain& g : e.grains) g.active = false;
  e.synthesising = false;
  e.grain_pending = false;
  e.fade_state = 0;
  e.fade_length = 0.0f;
  e.fade_start = 0.0;
}

}  // namespace shifter

}  // namespace vq
