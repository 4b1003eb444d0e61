// The device state of a Yorl sound besides its parameters: the name of the preset it came from and its
// user tables, as the compact JSON text the instance stores, commands rewrite and presets carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/yorl/user_tables.h"

namespace vq {

struct YorlState {
  std::optional<std::string> preset;           // the factory or user preset the sound was loaded from
  std::vector<std::optional<UserTable>> user;  // entry i is user slot i + 1 (table value 160 + i)

  bool operator==(const YorlState&) const = default;
};

// Any thread but the audio thread; allocates. Never fails: no text, a blank text or anything that is not
// a valid state (an object {preset, user} or an array [preset, user]) gives the empty state.
YorlState yorl_state_read(std::optional<std::string_view> text);

// Any thread but the audio thread; allocates. The compact JSON text ({"preset":...,"user":[...]}, every
// entry written, empty ones as null); none when there is neither a preset name nor a user table.
std::optional<std::string> yorl_state_write(const YorlState& state);

}  // namespace vq
