// The two reference-song commands of the Pellam meter, served by the dispatcher: they rewrite the
// reference list in the snapshot's device state and move the "reference" parameter with it.
#pragma once

#include <string_view>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// "pellam_reference_add" {"path"} and "pellam_reference_remove" {"index"}; anything else is not
// handled. The add measures the song on the calling thread (a command job). Allocates.
CommandReply pellam_reference_command(std::string_view name, const Json& args, DeviceSnapshot& snapshot);

}  // namespace vq
