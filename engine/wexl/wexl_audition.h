// Which note a Wexl slice audition plays, and for how long.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// Note (0..127) and length in seconds (0.1..4) for the arguments "note" and "slice" of "wexl_audition",
// read against the slice list in the snapshot's state; nothing when neither argument names a note or the
// list has no slices. A note from "slice" is the cut's pad note (36 + cut), which the command entry plays as
// that pad. Editor thread (or any thread with its own snapshot); allocates.
std::optional<std::pair<uint8_t, double>> wexl_audition_note(const DeviceSnapshot& snapshot,
                                                             const Json& args);

}  // namespace vq
