// The synth's stereo multimode filter: ten types (five state-variable responses, two four-pole cascades,
// a saturating ladder, a damped comb and a three-formant vowel filter) on zero-delay-feedback sections.
// Every call ramps its settings linearly from the previous call's, so settings may change once per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace vq {

inline constexpr uint32_t kFilterLp12 = 0;
inline constexpr uint32_t kFilterLp24 = 1;
inline constexpr uint32_t kFilterHp12 = 2;
inline constexpr uint32_t kFilterHp24 = 3;
inline constexpr uint32_t kFilterBp = 4;
inline constexpr uint32_t kFilterNotch = 5;
inline constexpr uint32_t kFilterPeak = 6;
inline constexpr uint32_t kFilterLadder = 7;
inline constexpr uint32_t kFilterComb = 8;
inline constexpr uint32_t kFilterFormant = 9;  // and any higher type

struct FilterSettings {
  uint32_t type = kFilterLp12;
  float cutoff = 1000.0f;  // Hz, used 16 .. 0.46 x rate (comb: its pitch; formant: vowel scale, 1000 natural)
  float resonance = 0.0f;  // 0..1
  float drive = 0.0f;      // 0..1
  float morph = 0.0f;      // 0..1 (comb: damping; formant: vowel a-e-i-o-u)
  float mix = 1.0f;        // 0..1, dry to wet
};

// One filter's state, owned by its voice or unit. States are laid out channel-innermost, so the left
// and right lanes of a section sit side by side for the sample loop.
struct MultimodeFilter {
  std::vector<float> line;  // comb delay: length a power of two, left half then right half
  float sv[3][2][2] = {};   // [section][integrator s1, s2][channel]
  float ladder[4][2] = {};  // [stage][channel]
  float damp[2] = {};       // comb damping low-pass per channel
  uint64_t write = 0;       // comb write index within each half, shared by both channels
  float rate = 48000.0f;    // Hz
  float prev_g = 0.0f;      // the previous call's settings, the start of the next call's ramps
  float prev_k = 0.0f;
  float prev_drive = 0.0f;
  float prev_mix = 0.0f;
  float prev_cutoff = 0.0f;  // clamped Hz
  // The state-variable damping and the resonance it was made from, so that a call whose resonance
  // stays needs no power.
  float damping_of = std::numeric_limits<float>::quiet_NaN();
  float damping = 0.0f;
  // The same for the cut-off's warped gain tan(x) and its x.
  float warp_of = std::numeric_limits<float>::quiet_NaN();
  float warp = 0.0f;
  bool prev_valid = false;
  bool line_used = false;  // the comb wrote the line since it was last cleared
  // The state groups the previous call ran (bits of the sections, the ladder and the comb): a type that
  // comes back to a group the calls between left alone finds it cleared, not seconds old.
  uint8_t kept = 0xff;
};

// Stores the rate, sizes the comb line (2 x the next power of two at least rate / 25 + 8) and clears
// everything. A rate that is not finite stops with a message. Main thread; allocates.
void multimode_filter_prepare(MultimodeFilter& f, float rate);

// Clears states, line and write index and forgets the previous settings; rate and line length stay.
// Audio thread; no allocation.
void multimode_filter_reset(MultimodeFilter& f);

// Filters both slices in place; the left slice's length n sets the ramps, and the right slice is filtered
// over at most n frames (callers pass equal lengths). Audio thread; no allocation.
void multimode_filter_process(MultimodeFilter& f, const FilterSettings& s, std::span<float> left,
                              std::span<float> right);

// Filters per bank call that run side by side.
inline constexpr size_t kFilterBankWidth = 4;

// The filters of several voices in one pass, each with its own settings and its own n-frame stereo
// slices: groups of four sharing a type (the comb excepted) run side by side in vector lanes, any other
// group one filter at a time. Every filter gives the same samples as its own multimode_filter_process.
// Audio thread; no allocation.
void multimode_filter_process_bank(std::span<MultimodeFilter* const> filters,
                                   std::span<const FilterSettings> settings, std::span<float* const> left,
                                   std::span<float* const> right, size_t n);

}  // namespace vq
