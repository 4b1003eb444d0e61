// Slices from a recording: candidates by mode, the length and loudness test, ranking, zero-crossing
// starts and the sung pitch of each slice.
#include "engine/wexl/cut_recording.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/analysis/onsets.h"

namespace vq {
namespace {

// Samples between the starts of neighbouring pitch frames. Entry k of the track belongs to sample
// k * 256, and sung_notes and slice_pitch rely on that to convert between the two.
constexpr uint64_t kHop = 256;

// Length of one pitch-track frame: 2048 samples, or the whole of a shorter recording.
uint64_t pitch_frame_length(uint64_t n) { return std::min<uint64_t>(std::max<uint64_t>(n, 2), 2048); }

using Candidate = std::pair<uint64_t, uint64_t>;  // start, end (exclusive) in samples

// Seconds to samples as the analysis counts them: a 32-bit product, truncated.
uint64_t samples_of(float rate, float seconds) {
  const float v = rate * seconds;
  // A NaN product fails the comparison and gives 0, as a negative one does, so the cast stays
  // defined for both.
  return v > 0.0f ? static_cast<uint64_t>(v) : 0;
}

// MIDI note number with fractions: 440 Hz gives 69, 220 Hz gives 57. hz must be above 0, which
// callers test first because 0 marks a frame without pitch.
float note_value(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

float peak_of(std::span<const float> x) {
  // The floor keeps the thresholds taken from the peak above zero, so digital silence (RMS 0)
  // still fails the loudness test in cut_with_track.
  float peak = 1e-6f;
  for (float v : x) {
    const float a = std::fabs(v);
    if (a > peak) peak = a;
  }
  return peak;
}

double rms_of(std::span<const float> x, Candidate c) {
  if (c.second <= c.first) return 0.0;
  double sum = 0.0;
  for (uint64_t i = c.first; i < c.second; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(c.second - c.first));
}

// The YIN value of one frame of length 2H, or 0.
float frame_pitch(std::span<const float> x, float rate, int64_t half, int64_t tau_max, int64_t tau_min,
                  std::vector<double>& d) {
  const size_t len = x.size();
  double energy = 0.0;
  for (float v : x) energy += static_cast<double>(v) * v;
  // A mean square under 1e-6 (RMS under 0.001) counts as silence; 0 means "no pitch" to every
  // reader of the track.
  if (energy / static_cast<double>(len) < 1e-6) return 0.0f;
  if (tau_max < 2) return 0.0f;
  // The caller lends d so that frames share one allocation; assign clears what the frame before
  // left.
  d.assign(static_cast<size_t>(tau_max) + 1, 1.0);
  double running = 0.0;
  // Compares the first half of the frame with itself shifted by tau. track_pitch keeps tau_max
  // below half, so b[j] stays inside the frame.
  for (int64_t tau = 1; tau <= tau_max; ++tau) {
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    const float* a = x.data();
    const float* b = x.data() + tau;
    int64_t j = 0;
    for (; j + 4 <= half; j += 4) {
      for (int k = 0; k < 4; ++k) {
        const double diff = static_cast<double>(a[j + k]) - b[j + k];
        acc[k] += diff * diff;
      }
    }
    for (; j < half; ++j) {
      const double diff = static_cast<double>(a[j]) - b[j];
      acc[0] += diff * diff;
    }
    const double dt = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    running += dt;
    // Divides the difference by the mean of those up to this shift, so small shifts don't look
    // like a match. Differences 4 then 2 give 2 * 2 / 6 = 0.67 at tau 2. A sum still at zero gives
    // 1, no dip.
    d[static_cast<size_t>(tau)] = running > 0.0 ? dt * static_cast<double>(tau) / running : 1.0;
  }
  // Takes the first dip under 0.15 and then walks down to its bottom. The deepest dip overall
  // could lie at a multiple of the period and read an octave or more too low.
  int64_t tau = tau_min;
  while (tau < tau_max && !(d[static_cast<size_t>(tau)] < 0.15)) ++tau;
  if (tau >= tau_max) return 0.0f;
  while (tau + 1 < tau_max && d[static_cast<size_t>(tau + 1)] < d[static_cast<size_t>(tau)]) ++tau;
  // tau lies between 2 and tau_max - 1 here, so both neighbours exist in d.
  const double before = d[static_cast<size_t>(tau - 1)];
  const double at = d[static_cast<size_t>(tau)];
  const double after = d[static_cast<size_t>(tau + 1)];
  const double curve = before - 2.0 * at + after;
  // Lowest point of a parabola through the three values. With 0.3, 0.1, 0.2 the shift is 0.1 * 0.5
  // / 0.3 = 0.17, so tau 100 at 44100 Hz reads about 440.3 Hz, not 441. A flat curve gets no
  // shift, which avoids dividing by almost zero.
  double shift = std::fabs(curve) > 1e-9 ? (before - after) * 0.5 / curve : 0.0;
  shift = std::clamp(shift, -1.0, 1.0);
  return static_cast<float>(static_cast<double>(rate) / (static_cast<double>(tau) + shift));
}

std::vector<Candidate> grid_candidates(uint64_t n, float rate, const CutMode& how) {
  std::vector<Candidate> out;
  if (n == 0) return out;
  // Beats to samples: half a beat at 120 bpm and 44100 Hz is 0.25 s, or 11025 samples. The lower
  // bounds on grid and bpm keep zero or negative settings from giving a useless step or a division
  // by zero.
  double step =
      std::trunc(static_cast<double>(rate) * (std::max(how.grid, 0.0625) * 60.0 / std::max(how.bpm, 20.0)));
  step = std::max(step, static_cast<double>(samples_of(rate, 0.03f)));
  // A step past the recording is one cell of it all; its cast past an integer's range was undefined
  // ("found nothing to cut" for a grid of 1e15 beats).
  const uint64_t s =
      static_cast<uint64_t>(std::clamp(step, 1.0, static_cast<double>(std::max<uint64_t>(n, 1))));
  // Rounded up, so a shorter last cell covers the rest: 25000 samples in steps of 11025 give three
  // cells, the last from 22050 to 25000.
  const uint64_t cells = (n + s - 1) / s;
  for (uint64_t k = 0; k < cells; ++k) out.emplace_back(k * s, std::min((k + 1) * s, n));
  return out;
}

std::vector<Candidate> transient_candidates(std::span<const float> x, float rate, float peak) {
  const uint64_t n = x.size();
  std::vector<uint64_t> onsets = hann_spectrogram(x, rate);
  // Without an onset in the first 50 ms, the first sample above 3% of the peak becomes a start
  // too, so sound before the first onset isn't lost.
  if (n > 0 && (onsets.empty() || onsets.front() > samples_of(rate, 0.05f))) {
    const float loud = 0.03f * peak;
    for (uint64_t i = 0; i < n; ++i) {
      if (std::fabs(x[i]) > loud) {
        // Kept ascending: a first audible sample after a quiet first onset adds nothing.
        if (onsets.empty() || i < onsets.front()) onsets.insert(onsets.begin(), i);
        break;
      }
    }
  }
  std::vector<Candidate> out;
  // About 45 dB below the peak; what stays under it after the last louder sample is trimmed as
  // silence.
  const float tail = 0.0056f * peak;
  for (size_t k = 0; k < onsets.size(); ++k) {
    const uint64_t o = onsets[k];
    const uint64_t next = k + 1 < onsets.size() ? onsets[k + 1] : n;
    uint64_t last = o;
    for (uint64_t i = next; i > o; --i) {
      if (std::fabs(x[i - 1]) > tail) {
        last = i - 1;
        break;
      }
    }
    // Leaves up to 512 samples after the last audible one, but never reaches into the next onset.
    // With onsets at 1000 and 9000 and the last audible sample at 5000, the slice ends at 5512.
    out.emplace_back(o, std::min(last + 512, next));
  }
  return out;
}

std::vector<SungNote> sung_notes(const std::vector<float>& track, float rate) {
  const PitchRunContext ctx{std::max<uint64_t>(samples_of(rate, 0.07f) / kHop, 3), kHop, rate};
  std::vector<SungNote> notes;
  std::optional<PitchRun> open;
  for (size_t k = 0; k < track.size(); ++k) {
    const float f = track[k];
    if (!(f > 0.0f)) {
      pick_onsets(ctx, std::move(open), notes);
      // A moved-from optional still holds a value, so without the reset the next pitched frame
      // would be compared with a run already handed over.
      open.reset();
      continue;
    }
    const float v = note_value(f);
    if (open) {
      const std::vector<float>& p = open->pitches;
      // Compares with the mean of the last 12 pitches at most, so a slow glide stays one run while
      // a jump of 0.8 semitone or more starts another: from a mean of 60.0, 60.5 joins and 61.0
      // doesn't. A run opens with one pitch, so m is at least 1.
      const size_t m = std::min<size_t>(p.size(), 12);
      double sum = 0.0;
      for (size_t i = p.size() - m; i < p.size(); ++i) sum += p[i];
      const float mean = static_cast<float>(sum / static_cast<double>(m));
      if (std::fabs(v - mean) < 0.8f) {
        open->pitches.push_back(v);
        continue;
      }
      pick_onsets(ctx, std::move(open), notes);
    }
    open = PitchRun{k, {v}};
  }
  // A run still open at the end of the track has no later frame to close it.
  pick_onsets(ctx, std::move(open), notes);
  return notes;
}

std::vector<Candidate> note_candidates(std::span<const float> x, float rate,
                                       const std::vector<SungNote>& notes) {
  const uint64_t n = x.size();
  const std::vector<uint64_t> onsets = hann_spectrogram(x, rate);
  const uint64_t early = samples_of(rate, 0.02f);
  const uint64_t reach = samples_of(rate, 0.12f);
  const uint64_t lead = samples_of(rate, 0.03f);
  const uint64_t ring = samples_of(rate, 0.05f);
  const uint64_t frame = pitch_frame_length(n);
  std::vector<Candidate> out;
  for (const SungNote& note : notes) {
    const uint64_t a = note.start;
    std::optional<uint64_t> t;
    // A frame reads the pitch once the tone fills enough of it, so a note can open up to a frame
    // before its attack: an onset inside that first frame (and before the note's end) is its own,
    // not the end of the note before.
    const uint64_t ahead = std::max(a + early + 1, std::min(a + frame, note.end));
    // Searches backwards, so the latest onset that qualifies wins: before `ahead`, and at most 120
    // ms before the note's start.
    for (size_t k = onsets.size(); k > 0; --k) {
      const uint64_t o = onsets[k - 1];
      if (o < ahead && o + reach >= a) {
        t = o;
        break;
      }
    }
    // With no onset, the slice starts 30 ms early; the test keeps the unsigned subtraction from
    // wrapping near sample 0.
    uint64_t start = t ? *t : (a > lead ? a - lead : 0);
    // Slices from notes may not overlap here: a start inside the slice before moves to its end,
    // and a note left with no length is dropped.
    if (!out.empty()) start = std::max(start, out.back().second);
    const uint64_t end = std::min(note.end + ring, n);
    if (start < end) out.emplace_back(start, end);
  }
  return out;
}

std::vector<Candidate> candidates_of(std::span<const float> x, float rate, const CutMode& how, float peak,
                                     const std::vector<float>& track, bool& fell_back) {
  switch (how.kind) {
    case CutKind::grid:
      return grid_candidates(x.size(), rate, how);
    case CutKind::transients:
      return transient_candidates(x, rate, peak);
    case CutKind::notes:
      break;
  }
  const std::vector<SungNote> notes = sung_notes(track, rate);
  // Fewer than three notes is too little to cut by; the flag tells cut_with_track to start over
  // with transients, which an empty list alone wouldn't.
  if (notes.size() < 3) {
    fell_back = true;
    return {};
  }
  return note_candidates(x, rate, notes);
}

uint64_t rising_crossing(std::span<const float> x, uint64_t start, uint64_t w) {
  const uint64_t n = x.size();
  // At least 1, because the test below reads x[i - 1].
  const uint64_t lo = std::max<uint64_t>(start > w ? start - w : 0, 1);
  const uint64_t hi = std::min(start + w, n);
  std::optional<uint64_t> best;
  uint64_t best_distance = 0;
  for (uint64_t i = lo; i < hi; ++i) {
    if (!(x[i - 1] <= 0.0f && x[i] > 0.0f)) continue;
    const uint64_t distance = i > start ? i - start : start - i;
    // The strict comparison lets the earlier of two equally near crossings win: for start 1000,
    // 990 beats 1010. With none within w the start stays.
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best.value_or(start);
}

std::optional<float> slice_pitch(const std::vector<float>& track, Candidate c) {
  const uint64_t f0 = c.first / kHop;
  const uint64_t f1 = std::min<uint64_t>(c.second / kHop, track.size());
  if (f1 <= f0) return std::nullopt;
  std::vector<float> values;
  for (uint64_t k = f0; k < f1; ++k) {
    if (track[k] > 0.0f) values.push_back(note_value(track[k]));
  }
  const uint64_t v = values.size();
  // Needs three pitched frames and 30% of the slice's frames, so 20 frames need 6; otherwise a
  // stray pitch in noise would name the slice.
  if (v < 3 || 10 * v < 3 * (f1 - f0)) return std::nullopt;
  std::sort(values.begin(), values.end());
  return values[v / 2];
}

}  // namespace

const char* cut_mode_text(CutKind kind) {
  switch (kind) {
    case CutKind::transients:
      return "transients";
    case CutKind::grid:
      return "grid";
    case CutKind::notes:
      break;
  }
  return "notes";
}

std::vector<float> track_pitch(std::span<const float> samples, float rate) {
  const int64_t n = static_cast<int64_t>(samples.size());
  const int64_t len = static_cast<int64_t>(pitch_frame_length(samples.size()));
  const int64_t half = len / 2;
  // Longest and shortest period searched, for 65 Hz and 1100 Hz: 678 and 40 samples at 44100 Hz. A
  // short recording lowers the upper bound to fit its frame.
  const int64_t tau_max = std::min<int64_t>(static_cast<int64_t>(rate / 65.0f), half - 1);
  const int64_t tau_min = std::max<int64_t>(static_cast<int64_t>(rate / 1100.0f), 2);
  std::vector<float> raw;
  std::vector<double> d;
  for (int64_t start = 0; start + len <= n; start += static_cast<int64_t>(kHop)) {
    raw.push_back(frame_pitch(samples.subspan(static_cast<size_t>(start), static_cast<size_t>(len)), rate,
                              half, tau_max, tau_min, d));
  }
  std::vector<float> smooth = raw;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    if (!(raw[i] > 0.0f)) continue;
    // Median of three, read from raw so that one correction doesn't feed the next: 220, 440, 220
    // becomes 220. A lone pitched frame between two unpitched ones becomes 0.
    float three[3] = {raw[i - 1], raw[i], raw[i + 1]};
    std::sort(three, three + 3);
    smooth[i] = three[1];
  }
  return smooth;
}

namespace {

// The pitch track is the costliest step (most of a long cut), so a fallback to transients reuses it.
std::vector<Slice> cut_with_track(std::span<const float> samples, float rate, const CutMode& how,
                                  uint64_t max_slices, const std::vector<float>& track) {
  const uint64_t keep = std::max<uint64_t>(max_slices, 1);
  const float peak = peak_of(samples);
  bool fell_back = false;
  std::vector<Candidate> found = candidates_of(samples, rate, how, peak, track, fell_back);
  if (fell_back) {
    CutMode transients = how;
    transients.kind = CutKind::transients;
    // Recurses once at most, since transients never set fell_back.
    return cut_with_track(samples, rate, transients, max_slices, track);
  }

  const uint64_t shortest = samples_of(rate, 0.06f);
  std::vector<std::pair<Candidate, double>> kept;  // candidate and its RMS
  for (const Candidate& c : found) {
    if (!(c.second > c.first + shortest)) continue;
    const double rms = rms_of(samples, c);
    if (rms > 0.01 * static_cast<double>(peak)) kept.emplace_back(c, rms);
  }

  if (kept.size() > keep) {
    std::vector<std::pair<size_t, float>> ranked;  // position in `kept`, score
    for (size_t i = 0; i < kept.size(); ++i) {
      const auto& [c, rms] = kept[i];
      // Root of length times RMS is the root of the slice's total energy, so a slice four times as
      // long ranks equal to one twice as loud.
      ranked.emplace_back(i, std::sqrt(static_cast<float>(c.second - c.first)) * static_cast<float>(rms));
    }
    // Stable, so the earlier of two equal scores is kept; the second sort puts the survivors back
    // in time order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    ranked.resize(keep);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<Candidate, double>> best;
    for (const auto& r : ranked) best.push_back(kept[r.first]);
    kept = std::move(best);
  }

  const uint64_t w = samples_of(rate, 0.002f);
  std::vector<Slice> out;
  for (auto& [c, rms] : kept) {
    // Only the start moves, by at most 2 ms, and the 60 ms minimum above keeps it before the end.
    // The pitch is read afterwards, from the final bounds.
    c.first = rising_crossing(samples, c.first, w);
    Slice s;
    s.s = static_cast<double>(c.first) / static_cast<double>(rate);
    s.e = static_cast<double>(c.second) / static_cast<double>(rate);
    s.pitch = slice_pitch(track, c);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::vector<Slice> cut_recording(std::span<const float> samples, float rate, const CutMode& how,
                                 uint64_t max_slices) {
  return cut_with_track(samples, rate, how, max_slices, track_pitch(samples, rate));
}

}  // namespace vq
