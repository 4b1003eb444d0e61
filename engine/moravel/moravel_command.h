// The Moravel commands of the dispatcher: "moravel_patch" (load, reset and edit a whole sound, answered
// with its description) and "moravel_preset_save" (store the sound as a user preset).
#pragma once

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// Editor or command job thread; allocates; reads the user-preset folder. Changes the snapshot's
// parameters and state in place; the caller applies them only on success.
CommandReply moravel_patch_command(const Json& args, DeviceSnapshot& snapshot);

// Editor or command job thread; allocates; writes one user preset (atomically). Stores only the
// parameters that differ from their defaults and makes the saved name the snapshot's preset.
CommandReply moravel_preset_save_command(const Json& args, DeviceSnapshot& snapshot);

}  // namespace vq
