// What the transcriber kind asks of the plug-in shell: its main-thread work, a finished capture made
// into a take whether or not an editor is open.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kNollaHooks;

}  // namespace vq
