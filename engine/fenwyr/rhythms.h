// The twenty rhythm patterns of the chord tool's arpeggiator and progressions: names, descriptions and
// hits. Constant data; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vq {

// The id progressions and commands use, and the label.
struct RhythmName {
  std::string_view id;
  std::string_view label;
};
extern const std::array<RhythmName, 20> RHYTHM_NAMES;

struct RhythmHit {
  float beat;      // position in a 4-beat bar
  float length;    // beats
  float velocity;  // factor
};

// Row k describes the same pattern as RHYTHM_NAMES[k].
struct RhythmPattern {
  std::string_view about;
  std::span<const RhythmHit> hits;
  bool held;  // each chord held for its full length (row 0 only)
};
extern const std::array<RhythmPattern, 20> RHYTHM_PATTERNS;

// The row whose id equals the folded text, or whose folded label does (id first within a row). Any thread.
std::optional<size_t> rhythm_by_name(std::string_view text);

}  // namespace vq
