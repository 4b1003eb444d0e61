// The chord tool's command: "fenwyr_set" sets the tool up in words, and its reply describes the set-up.
// Any thread that may allocate; works on the snapshot it is handed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "engine/util/json.h"

namespace vq {

// Applies the arguments to the map and the state in the fixed argument order; the first error ends it.
std::optional<std::string> fenwyr_set_command(const Json& args, ParamMap& params, FenwyrState& state);
// Row `row` (0..26) of the parameter table, clamped to its range and stored by name.
void set_fenwyr_param(ParamMap& params, size_t row, double value);
// The first name matched by the text (trimmed, ASCII case ignored, with or without its "-").
std::optional<size_t> name_index(const std::vector<std::string_view>& names, std::string_view text);
// "1/16" 0.25, "1/8t" 1/3, "1/4." 1.5, "0.5" 0.5 beats; none for anything else.
std::optional<double> parse_grid_beats(std::string_view text);

// What the set-up in the snapshot does, in words and numbers.
Json fenwyr_description(const DeviceSnapshot& snapshot);

// The dispatcher's step: fenwyr_set on a fenwyr snapshot, the state written back on success.
CommandReply fenwyr_set(DeviceSnapshot& snapshot, const Json& args);

}  // namespace vq
