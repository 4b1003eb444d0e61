// The "fenwyr_audition" command: a chord slot, a written chord, a chord list or a named progression
// played at once on the plug-in's running Fenwyr device through its audition ring.
#pragma once

#include "engine/commands/reply.h"
#include "panels/port/context.h"

namespace vq {

// Finds the device by the context's Tap and pushes the audition messages; every error becomes the
// status message. Editor thread; allocates.
void fenwyr_audition(PanelContext& ctx, const Json& args);

}  // namespace vq
