// The one place that knows which handler serves which command: a fixed chain of family handlers.
#pragma once

#include <string_view>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// Offers the command to each step of the chain until one answers something other than NotHandled.
// Editor thread or a command job thread; works on the caller's own snapshot copy; takes no lock itself.
CommandReply dispatch_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

}  // namespace vq
