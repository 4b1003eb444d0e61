// The one command that changes a Nolla device's take: a merge of the given members into it.
#pragma once

#include <string_view>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// "nolla_set" on a "nolla" device: {"state": {...}} merged member by member (top level, whole values)
// into the present take; the reply is {"notes": N}. Any thread with its own snapshot; allocates.
CommandReply nolla_set_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

}  // namespace vq
