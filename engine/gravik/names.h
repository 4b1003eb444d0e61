// Lookups and sentences for the words a rig uses for its amp, cabinet and microphone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/gravik/rig.h"

namespace vq::gravik {

// Any thread; no allocation. Exact name in the instrument's table, or null ("linear" is in neither).
const AmpVoicing* voicing_find(uint8_t instrument, std::string_view name);
// Any thread; no allocation. Exact "dynamic", "ribbon" or "condenser", or false.
bool mic_find(std::string_view name);
// The three microphones in their order: name, display name, description.
struct MicKind {
  std::string_view name, label, blurb;
};
std::span<const MicKind> mic_kinds();
// Any thread; no allocation. The cabinet a voicing comes with; never empty.
std::string_view voicing_default_cab(uint8_t instrument, std::string_view voicing);

// Any thread; allocates. The refusals that list the accepted words.
std::string amp_not_found_message(uint8_t instrument, std::string_view given);
std::string cab_not_found_message(std::string_view given);
std::string pedal_not_found_message();

}  // namespace vq::gravik
