// What the pitch devices (tune, voice, vocoder) ask of the plug-in shell: the song key entries, and for
// the vocoder its carrier input and played notes.
#pragma once

#include "engine/kind_hooks.h"

namespace vq {

extern const KindHooks kPitchKeyHooks;
extern const KindHooks kVocoderHooks;

}  // namespace vq
