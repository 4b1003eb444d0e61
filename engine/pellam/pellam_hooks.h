// What the mix reference meter asks of the plug-in shell: the bound and reader of its reference list.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kPellamHooks;

}  // namespace vq
