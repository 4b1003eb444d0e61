// Monophonic pitch detector: band-limits and decimates the input to about 12 kHz and runs a normalised
// square-difference analysis every 2 ms (voiced) or 4 ms (unvoiced), with an octave guard and
// confirmation of period jumps. Owned by the pitch-correction engine and by the vocoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/dsp/common/biquad.h"
#include "engine/util/saturate.h"

namespace vq {

struct PitchTracker {
  static constexpr uint64_t kRingLength = 2048;
  static constexpr uint64_t kFrameLength = 528;
  static constexpr uint64_t kNsdfLength = 268;
  static constexpr uint64_t kMaxLag = 258;

  std::vector<float> ring;   // filtered, decimated signal; index = write count & 2047
  std::vector<float> frame;  // samples of one analysis, oldest first
  std::vector<float> nsdf;   // one value per lag of one analysis
  uint64_t decimation = 4;   // input samples per decimated sample
  uint64_t phase = 0;        // input samples summed towards the next decimated sample
  uint64_t write_count = 0;  // decimated samples written since the last clear
  uint64_t hop_count = 0;    // decimated samples since the last analysis
  uint64_t lag_min = 10;     // decimated samples; set by the owner
  uint64_t lag_max = 200;    // decimated samples, at most 258; set by the owner
  float decimated_rate = 12000.0f;
  Biquad anti_alias;             // low-pass at the input rate
  Biquad low_cut;                // high-pass at the decimated rate
  float sum = 0.0f;              // decimation sum
  float dither = 1e-15f;         // sign flips at every decimated sample
  float period = 0.0f;           // accepted period in decimated samples, 0 = none
  float clarity = 0.0f;          // peak height of the last analysis, 0 when it failed
  float jump_candidate = 0.0f;   // a differing period waiting for confirmation
  float energy_max = 0.0f;       // decaying maximum of the frame's mean square
  float onset_candidate = 0.0f;  // period of the previous passing analysis while unvoiced
  bool voiced = false;
  uint8_t onset_count = 0;
  uint8_t failure_count = 0;
  uint8_t jump_count = 0;
};

// A zeroed tracker with pass-through filters, D = 4, lags 10..200 at 12 kHz. Main thread; allocates.
PitchTracker pitch_tracker_new();

// Derives the decimation, the decimated rate and both filters for `sample_rate`, then clears the signal
// state; the lag bounds are left to the owner. Main thread; no allocation.
void pitch_tracker_set_sample_rate(PitchTracker& t, float sample_rate);
// The same set-up under the name the vocoder uses. Main thread; no allocation.
inline void pitch_tracker_set_rate(PitchTracker& t, float sample_rate) {
  pitch_tracker_set_sample_rate(t, sample_rate);
}

// Clears the signal history (filter states, ring, counters, period, flags); keeps coefficients, lag
// bounds, the jump candidate and the dither. Audio thread; no allocation.
void pitch_tracker_clear(PitchTracker& t);

// The square-difference analysis of the ring's latest frame, with the voicing rules. Audio thread; no
// allocation.
void pitch_tracker_analyse(PitchTracker& t);

// One decimated sample into the ring and, when a hop is complete, an analysis; true when one ran.
// Inline, so that an owner's per-sample loop keeps its registers between analyses. Audio thread; no
// allocation.
inline bool pitch_tracker_decimate(PitchTracker& t) {
  float m = t.sum / static_cast<float>(t.decimation) - t.dither;
  t.dither = -t.dither;
  m = t.low_cut.process(m);
  t.sum = 0.0f;
  t.phase = 0;
  t.ring[t.write_count & (PitchTracker::kRingLength - 1)] = m;
  ++t.write_count;
  ++t.hop_count;

  const uint64_t hop =
      std::max<uint64_t>(1, saturate_cast<uint64_t>((t.voiced ? 0.002f : 0.004f) * t.decimated_rate));
  if (t.hop_count < hop) return false;
  t.hop_count = 0;
  pitch_tracker_analyse(t);
  return true;
}

// Feeds one input sample that has already been through the anti-aliasing filter (`anti_alias.process`
// of the sample plus 1e-15, as pitch_tracker_push does it), for an owner that runs that filter beside
// its own; true when an analysis ran on this sample. Audio thread; no allocation.
inline bool pitch_tracker_push_filtered(PitchTracker& t, float filtered) {
  t.sum += filtered;
  if (++t.phase < t.decimation) return false;
  return pitch_tracker_decimate(t);
}

// Feeds one input sample; true when an analysis ran on this sample (then read voiced, period, clarity).
// Audio thread; no allocation.
bool pitch_tracker_push(PitchTracker& t, float x);

// The lag bounds (decimated samples) that search `lowest_hz` .. `highest_hz`. Any thread; no allocation.
void pitch_tracker_set_range(PitchTracker& t, float lowest_hz, float highest_hz);

}  // namespace vq
