// The chord tool's device state: the chosen set, the tonic's spelling and the custom chords, and its
// JSON form. Pure; any thread; allocates.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct FenwyrState {
  std::optional<std::string> tonic;  // as written ("A", "F#", "Eb")
  std::optional<std::string> set;    // a set name or genre, as written
  // Entry i replaces chord i of the set (0..6 main 1-7, 7..11 colour 1-5); none keeps the set's.
  std::vector<std::optional<std::string>> custom;
};

// {"set":"deep-house","tonic":"A"}.
std::string fenwyr_default_state_json();
// Absent or unreadable text: nothing set, no custom chords.
FenwyrState fenwyr_state_from_json(const std::optional<std::string>& text);
// None when fenwyr_state_from_json reads `text`, else why it would take nothing set instead.
std::optional<std::string> fenwyr_state_fault(std::string_view text);
// Compact: "set" always, "tonic" when present, "custom" when not empty.
std::string fenwyr_state_to_json(const FenwyrState& state);

}  // namespace vq
