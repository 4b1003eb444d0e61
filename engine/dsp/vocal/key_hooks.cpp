// The pitch devices' shell hooks. In the plug-in there is no song key: the parameter map carries the
// key and scale entries that no key name reads as, so the devices fall back to their own.
#include "engine/dsp/vocal/key_hooks.h"

#include "engine/keys.h"

namespace vq {
namespace {

void add_song_key(ParamMap& map) {
  const auto key = parse_note_name(kPluginSongKey);
  const auto scale = parse_scale_name(kPluginSongScale);
  map["_pkey"] = key ? static_cast<double>(*key) : -1.0;
  map["_pscale"] = scale ? static_cast<double>(*scale) : 2.0;
}

}  // namespace

const KindHooks kPitchKeyHooks = {
    .extra_params = add_song_key,
};

const KindHooks kVocoderHooks = {
    .extra_params = add_song_key,
    .second_input_name = "Carrier",
    .second_input_always_fed = true,
    .plays_notes = true,
};

}  // namespace vq
