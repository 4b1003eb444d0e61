// Saving what a drum-kit device plays as a kit of the user's own: samples brought into the new folder as
// 48 kHz 24-bit FLAC, a new kit.json, the source's licence files, the folder swapped into place whole.
// Command threads; reads and writes files, decodes audio.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/kottel/kit_state.h"
#include "engine/util/result.h"

namespace vq {

// The folder name of a kit called `name`: its slug with accented Latin letters read as their base
// letters ("Übung Kit" is ubung-kit); a name with no Latin letter or digit ("ドラム") gets "kit-" and the
// first eight hex digits of its SHA-256, so every name that is not blank has one. Empty for a blank
// name. Any thread.
std::string kit_folder_name(std::string_view name);

// The new folder, or the sentence. The folder is kits/user/<kit_folder_name>; when that holds a kit of
// another name (names that differ only in case or punctuation share a folder name) the first of
// <name>-2, <name>-3, ... that is free or holds the kit of this very name: a save replaces only the
// kit it saves again, never another. Files are resampled in time (kit_resample) and never trimmed; when a
// converted file would pass full scale, every file is written lower and the kit's level raised to match.
Result<std::filesystem::path> kit_save(const std::filesystem::path& kits, const KitState& state,
                                       const std::string& name, const std::optional<std::string>& category);

}  // namespace vq
