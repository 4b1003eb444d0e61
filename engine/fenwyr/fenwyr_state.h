// The chord tool's device state and its performance set-up message (what the shell needs of it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/device.h"

namespace vq {

struct FenwyrCustomChord {
  std::string name;
  std::vector<int> notes;
};

struct FenwyrState {
  std::optional<std::string> tonic;
  std::optional<std::string> set;
  std::vector<FenwyrCustomChord> custom;
};

// Chord set "deep-house", tonic "A", no custom chords.
std::string fenwyr_default_state_json();
// Absent or unreadable text: nothing set, no custom chords.
FenwyrState fenwyr_state_from_json(const std::optional<std::string>& text);
std::string fenwyr_state_to_json(const FenwyrState& state);

// The complete performance set-up the chord device takes through handle_message; plain data.
struct PerformanceSetup final : Message {
  std::string set;  // chord set id
  int tonic = 9;    // pitch class
  ParamMap params;  // the performance settings by name
};

PerformanceSetup fenwyr_performance_from_params(const FenwyrState& state, const ParamMap& params);

}  // namespace vq
