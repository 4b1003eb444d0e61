// The small state a Yorl sound carries beside its parameters: the preset it came from and up to three
// user wavetables, read from and written to the instance's device state text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/yorl/user_tables.h"

namespace vq {

struct YorlState {
  std::optional<std::string> preset;           // the factory or user preset's name
  std::vector<std::optional<UserTable>> user;  // entry i is user slot i + 1; none is an empty slot

  bool operator==(const YorlState&) const = default;
};

// The state of a text: no text, a blank text and anything that is not a valid state give the empty
// state (no name, no entries); nothing of an invalid text is kept. Any thread but the audio thread;
// allocates.
YorlState yorl_state_read(const std::optional<std::string>& text);
// None when yorl_state_read reads `text` as a state, else why it would take the empty state. Any thread
// but the audio thread; allocates.
std::optional<std::string> yorl_state_fault(std::string_view text);

// The compact JSON text, or none when there is no name and no present table. Every entry is written
// (absent ones as null), the table fields as stored. Any thread but the audio thread; allocates.
std::optional<std::string> yorl_state_write(const YorlState& state);

}  // namespace vq
