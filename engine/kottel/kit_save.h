// Saving what a drum-kit device plays as a kit of the user's own: samples brought into the new folder as
// 48 kHz 24-bit FLAC, a new kit.json, the source's licence files, the folder swapped into place whole.
// Command threads; reads and writes files, decodes audio.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/kottel/kit_state.h"
#include "engine/util/result.h"

namespace vq {

// The new folder (kits/user/<slug of name>), or the sentence.
Result<std::filesystem::path> kit_save(const std::filesystem::path& kits, const KitState& state,
                                       const std::string& name, const std::optional<std::string>& category);

}  // namespace vq
