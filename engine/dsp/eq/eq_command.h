// The EQ family's command: eq_band_add takes the first band that is off and sets it up from a few
// arguments, so callers never need to know which bands are free.
#pragma once

#include "engine/commands/reply.h"
#include "engine/commands/snapshot.h"

namespace vq {

// Changes the snapshot's parameter map in place and answers the band as stored, or an error sentence;
// never NotHandled. Editor or command-job thread; allocates.
CommandReply eq_band_add(DeviceSnapshot& snapshot, const Json& args);

}  // namespace vq
