// What the sampled-instrument kind asks of the plug-in shell: the first installed instrument.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kHalvinHooks;

}  // namespace vq
