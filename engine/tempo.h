// Tempo and meter segments built from a song's timing, with conversions between seconds and beats
// (quarter notes) and the next bar line, beat or subdivision. A TempoMap is a value: built once, then read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vq {

struct TempoEvent {
  double beat = 0.0;  // position of the change
  double bpm = 120.0;
  bool ramp = false;  // glide linearly in beats to the next event's tempo
};

struct MeterEvent {
  uint32_t numerator = 4;
  uint32_t denominator = 4;
  uint32_t bar = 0;  // 0-based bar at which the signature starts
};

struct SongTiming {
  double tempo = 120.0;  // BPM
  uint32_t numerator = 4;
  uint32_t denominator = 4;
  std::vector<TempoEvent> tempo_events;  // any order
  std::vector<MeterEvent> meter_events;  // any order
};

struct TempoSegment {
  double start_beat = 0.0;
  double start_s = 0.0;
  double start_bpm = 120.0;
  double end_bpm = 120.0;
  double length_beats = 0.0;  // +inf for the last segment
};

struct MeterSegment {
  uint64_t bar = 0;
  double start_beat = 0.0;
  uint32_t numerator = 4;    // 1..64
  uint32_t denominator = 4;  // 1..64
};

struct TempoMap {
  std::vector<TempoSegment> tempo;  // ascending by start, never empty after a build
  std::vector<MeterSegment> meter;  // ascending by bar, first at bar 0, never empty after a build
};

struct GridPoint {
  uint8_t kind = 0;   // 0 bar line, 1 beat, 2 subdivision
  double time = 0.0;  // seconds
};

// Any thread; allocates the two lists.
TempoMap tempo_map_build(const SongTiming& timing);
// The conversions take the segment list alone. Any thread; no allocation.
double tempo_map_beats_at(std::span<const TempoSegment> segments, double seconds);
double tempo_map_seconds_at(std::span<const TempoSegment> segments, double beats);
double tempo_map_bpm_at(std::span<const TempoSegment> segments, double seconds);
// The first grid point at or after `seconds`; 0 subdivisions counts as 1. Any thread; no allocation.
GridPoint tempo_map_next_grid(const TempoMap& map, double seconds, uint32_t subdivisions);

}  // namespace vq
