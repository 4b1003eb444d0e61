// The Yorl synthesiser's commands: synth_patch (load a preset, start from init, set parameters and
// modulation by name, reorder the effects, in one call) and synth_preset_save (store the sound as a
// user preset). Both work on a snapshot of the device and answer for a person.
#pragma once

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// Editor thread or a command job thread; allocates; reads user presets from disk. Edits the snapshot's
// parameter map (complete, every row named, on success) and state text; answers the patch description.
CommandReply yorl_patch_command(const Json& args, DeviceSnapshot& snapshot);

// Editor thread or a command job thread; allocates; writes the user preset file (atomically). Refuses a
// factory preset's name; on success the snapshot's state names the saved preset.
CommandReply yorl_preset_save_command(const Json& args, DeviceSnapshot& snapshot);

}  // namespace vq
