// What the slicer rows ask of the plug-in shell: the bound and reader of their slice list.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kWexlHooks;

}  // namespace vq
