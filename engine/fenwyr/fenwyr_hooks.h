// What the chord tool asks of the plug-in shell: its first state and its performance set-up message.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kFenwyrHooks;

}  // namespace vq
