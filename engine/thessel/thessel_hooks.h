// What the Thessel kind asks of the plug-in shell: landing a finished split in the device state from
// the instance's main-thread callback, so that it is kept even while no editor is open.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kThesselHooks;

}  // namespace vq
