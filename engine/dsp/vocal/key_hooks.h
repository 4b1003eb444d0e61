// What the pitch devices (tune, voice, vocoder) ask of the plug-in shell: the song key entries, and for
// the vocoder its carrier input and played notes.
#pragma once

#include <string_view>

#include "engine/kind_hooks.h"

namespace vq {

// The song key and scale names the plug-in hands its pitch devices: it plays no song, so none; the
// devices then follow their own key and scale.
inline constexpr std::string_view kPluginSongKey = "";
inline constexpr std::string_view kPluginSongScale = "";

extern const KindHooks kPitchKeyHooks;
extern const KindHooks kVocoderHooks;

}  // namespace vq
