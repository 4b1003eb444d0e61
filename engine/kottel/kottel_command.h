// The drum-kit player's commands: choosing a kit, a mix and kit-bus values, and starting pack installs.
// The thread that runs the command; reads kit folders, allocates.
#pragma once

#include <string_view>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// Not handled for every name but the kottel commands served here.
CommandReply kottel_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

// A number, a boolean (1 or 0), or a text: "3", "-3 dB" (moves from `present` when signed), "+2".
Result<double> arg_number_relative(const Json& value, double present, std::string_view key);

}  // namespace vq
