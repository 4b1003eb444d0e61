// Plain-language advice lines: tonal-balance sentences over runs of bands outside the target, the text
// of a frequency range and the order in which the lines are shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/targets.h"

namespace vq {

struct Advice {
  std::string text;
  float weight = 0.0f;  // larger first
  float low_hz = 0.0f, high_hz = 0.0f;
  bool above = false;
  uint8_t kind = 0;  // 0 tonal balance; other comparisons use their own numbers
};

// The cursor tone_advice_next walks; the caller owns everything it points to.
struct ToneRuns {
  std::span<const std::pair<int, int>> runs;  // (first band, last band), ascending
  size_t next = 0;
  std::span<const float> excess;  // per band: dB outside the target's range, 0 inside
  std::span<const float> levels;  // per band: dB against the K-weighted total
  const Target* target = nullptr;
  std::span<const float> centres;
  float half_band = 1.122462f;
};

// The next run that says something, or none. Any thread; allocates the sentence.
std::optional<Advice> tone_advice_next(ToneRuns& runs);

// "220–450 Hz", "560 Hz–1.4 kHz", "below 44 Hz", "above 11 kHz". Any thread; allocates.
std::string format_band_range(float low_hz, float high_hz);

// Stable sort by weight, largest first; a NaN weight never moves a line ahead. Any thread.
void advice_sort(std::vector<Advice>& list);
// The same ordering by insertion, for short lists (up to 20 lines); no allocation.
void advice_sort_small(std::span<Advice> list);

}  // namespace vq
