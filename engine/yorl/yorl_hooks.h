// What the wavetable synthesiser asks of the plug-in shell: its parameter texts, the factory tables its
// oscillators select, and the parameters whose change needs the main thread.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kYorlHooks;

}  // namespace vq
