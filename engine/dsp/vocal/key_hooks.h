// What the pitch devices (tune, voice, vocoder) ask of the plug-in shell: the song key entries.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kPitchKeyHooks;

}  // namespace vq
