// Turning note and onset activations into notes.
#include "engine/nolla/note_events.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace vq {

namespace {

// Turns per-frame, per-key activations into timed notes, and can pull those notes toward a tempo
// grid. Onset peaks are followed forward first, then the strongest energy left over is swept in
// both directions. Both passes consume one shared energy matrix, clearing what a note has used so
// that it is not found twice. The frame notes are then converted to seconds, sorted and joined;
// snap_notes works on the finished list.
constexpr size_t kKeys = kNoteNetKeys;
constexpr int kQuietRun = 11;  // quiet frames that end a note

// A frame lasts 256 / 22050 s, and the time steps back about 10.3 ms at every 172nd frame. Times
// still rise: frame 171 is at 1.98531 s and frame 172 at 1.98659 s.
double frame_seconds(int64_t f) {
  return static_cast<double>(f) * 256.0 / 22050.0 -
         std::floor(static_cast<double>(f) / 172.0) * 0.010326077097505668;
}

// Clamped before the cast, so 300 becomes 255 instead of wrapping.
uint8_t byte_of(double v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

}  // namespace

NoteSettings note_settings_from(double sensitivity, double min_ms, double join_ms, double low, double high) {
  NoteSettings s;
  const double sens = std::clamp(sensitivity, 0.0, 1.0);
  // More sensitivity lowers both thresholds: 0.5 gives 0.5 and 0.3, and 1.0 gives 0.25 and 0.15.
  s.onset_threshold = static_cast<float>(0.75 - 0.5 * sens);
  s.frame_threshold = static_cast<float>(0.45 - 0.3 * sens);
  s.shortest_ms = static_cast<float>(min_ms);
  s.join_ms = static_cast<float>(join_ms);
  // The limits may come in either order.
  const uint8_t l = byte_of(low), h = byte_of(high);
  s.lowest = std::min(l, h);
  s.highest = std::max(l, h);
  return s;
}

std::vector<PanelNote> notes_from_activations(const NoteActivations& a, const NoteSettings& s) {
  const int64_t n = static_cast<int64_t>(a.frames);
  // A peak needs a frame on both sides, so two frames or fewer hold no note.
  if (n <= 2) return {};
  std::vector<float> N(a.notes.begin(), a.notes.begin() + n * static_cast<int64_t>(kKeys));
  std::vector<float> O(a.onsets.begin(), a.onsets.begin() + n * static_cast<int64_t>(kKeys));
  auto at = [](int64_t t, size_t k) { return static_cast<size_t>(t) * kKeys + k; };
  // Key 0 is pitch 21 and hi is exclusive: pitches 60 to 72 become keys 39 up to but not including
  // 52.
  const size_t lo = static_cast<size_t>(std::max(0, s.lowest - 21));
  const size_t hi = static_cast<size_t>(std::max(0, s.highest + 1 - 21));
  for (int64_t t = 0; t < n; ++t) {
    for (size_t k = 0; k < kKeys; ++k) {
      if (k < lo || k >= hi) N[at(t, k)] = O[at(t, k)] = 0.0f;
    }
  }
  if (s.infer_onsets) {
    std::vector<float> D(N.size(), 0.0f);
    float max_d = 0.0f;
    for (int64_t t = 2; t < n; ++t) {
      for (size_t k = 0; k < kKeys; ++k) {
        const float v = N[at(t, k)];
        // The rise over the louder of the two frames before: 0.8 after 0.3 and 0.2 gives 0.5.
        D[at(t, k)] = std::max(0.0f, std::min(v - N[at(t - 1, k)], v - N[at(t - 2, k)]));
        max_d = std::max(max_d, D[at(t, k)]);
      }
    }
    if (max_d > 0.0f) {
      const float max_o = *std::max_element(O.begin(), O.end());
      // Scales the rises so that the largest equals the strongest onset. The test on max_d avoids
      // dividing by zero when nothing rises.
      const float ratio = max_o / max_d;
      for (size_t i = 0; i < O.size(); ++i) O[i] = std::max(O[i], D[i] * ratio);
    }
  }
  std::vector<std::pair<int64_t, size_t>> peaks;
  for (int64_t t = 1; t + 1 < n; ++t) {
    for (size_t k = 0; k < kKeys; ++k) {
      const float v = O[at(t, k)];
      if (v > O[at(t - 1, k)] && v > O[at(t + 1, k)] && v >= s.onset_threshold) peaks.emplace_back(t, k);
    }
  }
  // The shortest length in frames: 128 ms is 11.03, so 11, and a note has to be longer than that.
  const int64_t m =
      std::max<int64_t>(0, static_cast<int64_t>(std::round(s.shortest_ms / 1000.0f * 86.1328125f)));
  // E is used up as notes are found; N stays whole for the mean that becomes the velocity.
  std::vector<float> E = N;
  auto mean_n = [&](int64_t from, int64_t to, size_t k) {
    if (to <= from) return 0.0f;
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) sum += N[at(i, k)];
    return static_cast<float>(sum / static_cast<double>(to - from));
  };
  struct FrameNote {
    int64_t start, end;
    float velocity;
    uint8_t pitch;
  };
  std::vector<FrameNote> found;
  // The neighbouring keys go too, so energy spilling over by a semitone doesn't become a note of
  // its own.
  auto clear = [&](int64_t i, size_t k) {
    E[at(i, k)] = 0.0f;
    if (k > 0) E[at(i, k - 1)] = 0.0f;
    if (k + 1 < kKeys) E[at(i, k + 1)] = 0.0f;
  };
  // Latest first: a later note on the same key has already cleared its frames, so an earlier one
  // followed forward ends where that one begins.
  for (auto p = peaks.rbegin(); p != peaks.rend(); ++p) {
    const auto [st, k] = *p;
    if (st >= n - 1) continue;
    int64_t i = st + 1, c = 0;
    while (i < n - 1 && c < kQuietRun) {
      c = E[at(i, k)] < s.frame_threshold ? c + 1 : 0;
      ++i;
    }
    // Takes the quiet run off the end: with a start at 10, sound through 29 and quiet from 30 to
    // 40, i is 41, c is 11 and the end is 30. A gap of 10 quiet frames would be bridged.
    const int64_t e = i - c;
    // A note too short here leaves its energy in E for the sweep.
    if (e - st <= m) continue;
    for (int64_t f = st; f < e; ++f) clear(f, k);
    found.push_back({st, e, mean_n(st, e, k), static_cast<uint8_t>(21 + k)});
  }
  if (s.sweep) {
    struct Candidate {
      float value;
      int64_t t;
      size_t k;
    };
    std::vector<Candidate> cands;
    for (int64_t t = 0; t < n; ++t) {
      for (size_t k = 0; k < kKeys; ++k) {
        if (E[at(t, k)] > s.frame_threshold) cands.push_back({E[at(t, k)], t, k});
      }
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& x, const Candidate& y) { return x.value > y.value; });
    for (const Candidate& cd : cands) {
      const size_t k = cd.k;
      // A changed value means a stronger candidate has already consumed this cell.
      if (E[at(cd.t, k)] != cd.value) continue;
      E[at(cd.t, k)] = 0.0f;
      int64_t c = 0, last = -1;
      for (int64_t i = cd.t + 1; i < n - 1 && c < kQuietRun; ++i) {
        // The cell is read before clear zeroes it; the other way round every frame would count as
        // quiet.
        c = E[at(i, k)] < s.frame_threshold ? c + 1 : 0;
        clear(i, k);
        last = i;
      }
      const int64_t end = last < 0 ? cd.t : last - c;
      c = 0;
      last = -1;
      for (int64_t i = cd.t - 1; i > 0 && c < kQuietRun; --i) {
        c = E[at(i, k)] < s.frame_threshold ? c + 1 : 0;
        clear(i, k);
        last = i;
      }
      const int64_t start = last < 0 ? cd.t : last + c;
      if (end - start <= m) continue;
      const int64_t a0 = std::max<int64_t>(start, 0), a1 = std::max<int64_t>(end, 0);
      found.push_back({a0, a1, mean_n(a0, a1, k), static_cast<uint8_t>(21 + k)});
    }
  }
  std::vector<PanelNote> notes;
  notes.reserve(found.size());
  for (const FrameNote& f : found)
    notes.push_back({frame_seconds(f.start), frame_seconds(f.end), f.velocity, f.pitch});
  std::stable_sort(notes.begin(), notes.end(), [](const PanelNote& x, const PanelNote& y) {
    return std::tie(x.start, x.pitch) < std::tie(y.start, y.pitch);
  });
  // Also returns for NaN.
  if (!(s.join_ms > 0.0f)) return notes;
  const double g = s.join_ms / 1000.0;
  std::vector<PanelNote> joined;
  std::array<int64_t, 128> last_at;
  last_at.fill(-1);
  for (const PanelNote& note : notes) {
    // Index in joined of the pitch's latest note, or -1. With 50 ms, a note ending at 1.00 and one
    // starting at 1.04 become one; overlapping notes have a negative gap and join too.
    const int64_t li = last_at[note.pitch & 0x7F];
    if (li >= 0 && note.start - joined[static_cast<size_t>(li)].end <= g) {
      PanelNote& p = joined[static_cast<size_t>(li)];
      p.end = std::max(p.end, note.end);
      p.velocity = std::max(p.velocity, note.velocity);
      continue;
    }
    last_at[note.pitch & 0x7F] = static_cast<int64_t>(joined.size());
    joined.push_back(note);
  }
  return joined;
}

void snap_notes(std::vector<PanelNote>& notes, double quantize, double strength_pct, double bpm,
                double take_start) {
  const double q = std::round(quantize);
  // The negated range test turns NaN away as well, before the cast to an index.
  if (!(q >= 1.0 && q <= 4.0)) return;
  // Beats per note value at one beat a second; one division by the tempo makes it seconds.
  constexpr double kGrid[] = {60.0, 30.0, 15.0, 7.5};
  // A sixteenth (3) at 120 bpm is 15 / 120 = 0.125 s.
  const double step = kGrid[static_cast<int>(q) - 1] / std::max(bpm, 1.0);
  const double strength = std::min(strength_pct / 100.0, 1.0);
  const bool snap = step > 0.0 && strength > 0.0;
  const double shortest = 0.5 * step * strength;
  for (PanelNote& n : notes) {
    if (snap) {
      const double s = n.start, e = n.end;
      double s2 = s + (std::round((s + take_start) / step) * step - take_start - s) * strength;
      double e2 = e + (std::round((e + take_start) / step) * step - take_start - e) * strength;
      // Both ends may land on one line. The note then gets its old length, but at least half a
      // step scaled by the strength and at most a whole step.
      if (e2 - s2 < shortest) e2 = s2 + std::min(std::max(e - s, shortest), step);
      e2 = std::max(e2, s2 + 0.01);
      n.start = s2;
      n.end = e2;
    }
    if (n.start < 0.0) n.start = 0.0;
  }
}

}  // namespace vq
