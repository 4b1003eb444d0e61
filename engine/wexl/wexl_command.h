// The Wexl instrument's commands: "wexl" cuts a recording (a range of a file, or the one it has) into
// slices, "wexl_slice" edits, selects or removes cuts.
#pragma once

#include <string_view>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

inline constexpr uint64_t kWexlMostCuts = 48;

// Not handled unless the kind is "wexl" and the name is one of the two. A command job or the editor
// thread; allocates, decodes and writes files.
CommandReply wexl_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

}  // namespace vq
