// What the amp rig kind asks of the plug-in shell: the bound and reader of its rig document.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kGravikHooks;

}  // namespace vq
