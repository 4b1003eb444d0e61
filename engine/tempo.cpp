// Tempo map construction and lookups.
#include "engine/tempo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vq {

namespace {

// Turns a song's timing into ordered tempo and meter segments and converts positions with them.
// tempo_map_build sorts and cleans the events and adds up segment durations, so each tempo segment
// knows its start in beats and in seconds. A lookup then needs one binary search and a closed
// formula inside the segment found. tempo_map_next_grid goes from seconds to beats, picks the grid
// point there and converts it back.
constexpr double kBeatEps = 1e-9;
constexpr double kSlopeEps = 1e-9;

// std::clamp would let NaN through, hence the separate test. The lower bound keeps later divisions
// by a tempo away from zero.
double sanitise_bpm(double bpm) {
  if (!std::isfinite(bpm)) return 120.0;
  return std::clamp(bpm, 20.0, 999.0);
}

uint32_t sanitise_sig(uint32_t v) { return std::clamp<uint32_t>(v, 1, 64); }

// Integrates 60 / tempo over the beats, the tempo being linear in beats. Four beats from 60 to 120
// BPM give c = 15 and 4 * ln 2, about 2.77 s, against 4 s at a steady 60. Nearly equal tempos take
// the plain formula, since c would approach zero as a divisor.
double segment_duration(double length, double a, double b) {
  if (length > 0.0 && std::abs(b - a) > kSlopeEps) {
    const double c = (b - a) / length;
    return (60.0 / c) * std::log((length * c + a) / a);
  }
  return 60.0 * length / a;
}

// The last segment whose key is <= x; the first when none is (or x is NaN).
template <typename T, typename Key>
size_t find_last_at_or_before(std::span<const T> items, double x, Key key) {
  // NaN compares false with every key, so the search would otherwise end at the last segment.
  if (std::isnan(x)) return 0;
  auto it = std::upper_bound(items.begin(), items.end(), x, [&](double v, const T& s) { return v < key(s); });
  if (it == items.begin()) return 0;
  return static_cast<size_t>(it - items.begin()) - 1;
}

size_t segment_by_time(std::span<const TempoSegment> segs, double t) {
  return find_last_at_or_before(segs, t, [](const TempoSegment& s) { return s.start_s; });
}

size_t segment_by_beat(std::span<const TempoSegment> segs, double p) {
  return find_last_at_or_before(segs, p, [](const TempoSegment& s) { return s.start_beat; });
}

bool is_ramp(const TempoSegment& s) {
  return std::isfinite(s.length_beats) && std::abs(s.end_bpm - s.start_bpm) > kSlopeEps;
}

}  // namespace

TempoMap tempo_map_build(const SongTiming& timing) {
  TempoMap map;

  std::vector<TempoEvent> events;
  events.reserve(timing.tempo_events.size() + 1);
  for (TempoEvent e : timing.tempo_events) {
    if (!std::isfinite(e.beat) || e.beat < 0.0) continue;
    if (e.beat == 0.0) e.beat = 0.0;  // -0 counts as 0
    events.push_back(e);
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const TempoEvent& a, const TempoEvent& b) { return a.beat < b.beat; });
  std::vector<TempoEvent> kept;
  kept.reserve(events.size() + 1);
  for (const TempoEvent& e : events) {
    // The stable sort keeps list order for equal beats, so the first event given at a beat wins.
    if (!kept.empty() && e.beat - kept.back().beat < kBeatEps) continue;
    kept.push_back(e);
  }
  // Segments must begin at beat 0: with a song tempo of 100 and a first event at beat 8, beats 0
  // to 8 run at a steady 100.
  if (kept.empty() || kept.front().beat > kBeatEps)
    kept.insert(kept.begin(), TempoEvent{0.0, timing.tempo, false});

  map.tempo.reserve(kept.size());
  double start_s = 0.0;
  for (size_t i = 0; i < kept.size(); ++i) {
    TempoSegment s;
    s.start_beat = kept[i].beat;
    s.start_bpm = sanitise_bpm(kept[i].bpm);
    if (i + 1 < kept.size()) {
      s.length_beats = kept[i + 1].beat - kept[i].beat;
      s.end_bpm = kept[i].ramp ? sanitise_bpm(kept[i + 1].bpm) : s.start_bpm;
    } else {
      s.length_beats = std::numeric_limits<double>::infinity();
      s.end_bpm = s.start_bpm;
    }
    s.start_s = start_s;
    map.tempo.push_back(s);
    if (i + 1 < kept.size()) start_s += segment_duration(s.length_beats, s.start_bpm, s.end_bpm);
  }

  map.meter.push_back({0, 0.0, sanitise_sig(timing.numerator), sanitise_sig(timing.denominator)});
  std::vector<MeterEvent> meters;
  for (const MeterEvent& e : timing.meter_events) {
    if (e.bar != 0) meters.push_back(e);
  }
  std::stable_sort(meters.begin(), meters.end(),
                   [](const MeterEvent& a, const MeterEvent& b) { return a.bar < b.bar; });
  for (size_t i = 0; i < meters.size(); ++i) {
    if (i > 0 && meters[i].bar == meters[i - 1].bar) continue;  // the first at a bar wins
    const uint32_t num = sanitise_sig(meters[i].numerator);
    const uint32_t den = sanitise_sig(meters[i].denominator);
    const MeterSegment& last = map.meter.back();
    // A repeated signature adds no segment; later starts still come out right, being counted from
    // the last segment kept.
    if (num == last.numerator && den == last.denominator) continue;
    const double start = last.start_beat + static_cast<double>(meters[i].bar - last.bar) * last.numerator *
                                               4.0 / last.denominator;
    map.meter.push_back({meters[i].bar, start, num, den});
  }
  return map;
}

double tempo_map_beats_at(std::span<const TempoSegment> segments, double seconds) {
  if (segments.empty()) return seconds * 2.0;  // an unbuilt map runs at 120 BPM
  const TempoSegment& s = segments[segment_by_time(segments, seconds)];
  const double x = seconds - s.start_s;
  const double a = s.start_bpm;
  if (is_ramp(s) && x > 0.0) {
    const double c = (s.end_bpm - a) / s.length_beats;
    // Inverse of the logarithm in segment_duration: 60 to 120 BPM over 4 beats gives 4 beats again
    // after 2.77 s. The min stops rounding from passing the segment's end.
    return s.start_beat + std::min(a * (std::exp(x * c / 60.0) - 1.0) / c, s.length_beats);
  }
  return s.start_beat + x * a / 60.0;
}

double tempo_map_seconds_at(std::span<const TempoSegment> segments, double beats) {
  if (segments.empty()) return beats * 0.5;
  const TempoSegment& s = segments[segment_by_beat(segments, beats)];
  const double x = beats - s.start_beat;
  const double a = s.start_bpm;
  const double b = s.end_bpm;
  const double length = s.length_beats;
  if (is_ramp(s) && x > 0.0) {
    const double c = (b - a) / length;
    const double tempo = a + c * std::min(x, length);
    return s.start_s + (60.0 / c) * std::log(tempo / a) + std::max(0.0, x - length) * 60.0 / b;
  }
  return s.start_s + x * 60.0 / a;
}

double tempo_map_bpm_at(std::span<const TempoSegment> segments, double seconds) {
  if (segments.empty()) return 120.0;
  const TempoSegment& s = segments[segment_by_time(segments, seconds)];
  const double a = s.start_bpm;
  const double b = s.end_bpm;
  if (!is_ramp(s)) return a;
  const double x = seconds - s.start_s;
  const double c = (b - a) / s.length_beats;
  const double beats =
      x > 0.0 ? std::min(a * (std::exp(x * c / 60.0) - 1.0) / c, s.length_beats) : x * a / 60.0;
  // Tempo is linear in beats, not in seconds, so the elapsed time had to become beats before
  // interpolating.
  return a + (b - a) * std::clamp(beats / s.length_beats, 0.0, 1.0);
}

GridPoint tempo_map_next_grid(const TempoMap& map, double seconds, uint32_t subdivisions) {
  const uint32_t n = std::max<uint32_t>(subdivisions, 1);
  const std::span<const TempoSegment> tempo(map.tempo);
  const double p = tempo_map_beats_at(tempo, seconds);
  if (map.meter.empty()) return {0, tempo_map_seconds_at(tempo, std::max(0.0, std::ceil(p)))};

  const std::span<const MeterSegment> meters(map.meter);
  const size_t mi =
      find_last_at_or_before(meters, p + 1e-9, [](const MeterSegment& m) { return m.start_beat; });
  const MeterSegment& m = meters[mi];
  const double step = 4.0 / m.denominator / n;
  // The 1e-7 absorbs rounding from the seconds conversion: with a step of 0.25, an offset of
  // 0.50000001 stays on grid point 2, while 0.6 moves up to point 3 at 0.75.
  const double k = std::max(0.0, std::ceil((p - m.start_beat) / step - 1e-7));
  const double grid = m.start_beat + k * step;

  for (const MeterSegment& next : meters) {
    if (next.start_beat > m.start_beat + 1e-9) {
      // A point that reaches the next signature change is answered as that change's bar line, at
      // its stored start.
      if (grid >= next.start_beat - 1e-9) return {0, tempo_map_seconds_at(tempo, next.start_beat)};
      break;
    }
  }
  // Converting a double too large for uint64_t is undefined, so huge counts saturate.
  const uint64_t q = k < 1.8e19 ? static_cast<uint64_t>(k) : UINT64_MAX;
  const uint64_t per_bar = uint64_t{n} * std::max<uint32_t>(m.numerator, 1);
  // Steps count from the segment's start, which is a bar line. In 4/4 with n = 4 a bar has 16
  // steps: step 16 is a bar line, 20 a beat, 21 a subdivision.
  const uint8_t kind = q % per_bar == 0 ? 0 : (q % n == 0 ? 1 : 2);
  return {kind, tempo_map_seconds_at(tempo, grid)};
}

}  // namespace vq
