// What the analog synthesiser asks of the plug-in shell: its parameter texts.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kMoravelHooks;

}  // namespace vq
