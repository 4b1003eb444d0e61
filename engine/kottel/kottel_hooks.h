// What the drum-kit kind asks of the plug-in shell: a first kit, and a rebuild when a pack install ends.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kKottelHooks;

}  // namespace vq
