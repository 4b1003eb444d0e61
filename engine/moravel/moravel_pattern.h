// The two small Moravel formats that live beside the parameter values: the device state text that names
// the preset a sound came from, and the step pattern text that sets the 16 sequencer steps at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/util/result.h"

namespace vq {

struct SeqStep {
  int8_t note = 0;  // semitones from the held key
  bool on = true;   // off: a rest
  bool tie = false;
  bool accent = false;
  bool glide = false;

  bool operator==(const SeqStep&) const = default;
};

// Any thread; allocates. The preset name of a state text {"preset": name}; none for no text, a null or
// missing name, or anything that is not such an object.
std::optional<std::string> moravel_state_preset(const std::optional<std::string>& state);

// Any thread; allocates. None when moravel_state_preset reads `text` as such an object (a null or missing
// name included), else why it cannot.
std::optional<std::string> moravel_state_fault(std::string_view text);

// Any thread; allocates. Compact {"preset": name}; none without a name.
std::optional<std::string> moravel_state_json(const std::optional<std::string>& name);

// Any thread; allocates. 1 to 16 steps from tokens such as "0", "-5", "12!", "r", "7~", "0!/~".
Result<std::vector<SeqStep>> moravel_parse_pattern(std::string_view text);

// Any thread; allocates. Writes the five rows of all 16 steps (defaults past the list's end) and
// seq_length = the step count.
void moravel_write_steps(ParamMap& map, const std::vector<SeqStep>& steps);

// Any thread; allocates. The seq_length steps the map describes (rows it lacks read their defaults).
std::vector<SeqStep> moravel_seq_steps(const ParamMap* map);

}  // namespace vq
