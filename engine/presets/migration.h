// Moving the presets and favourites of the Moravel synth's old device id ("tessiv") to their Moravel
// places, the table of renamed Moravel factory presets, and the factory-preset line error text.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace vq {

// Any thread; does I/O; takes preset_files_mutex(). Moves presets/tessiv/* into presets/moravel (never
// over an existing file) and merges presets/tessiv-favourites.txt into moravel-favourites.txt. Nothing is
// removed unless its copy was written; failures are silent and retried at the next call.
void migrate_legacy_presets();

// Any thread; no allocation beyond the result. The current name of a renamed Moravel factory preset
// (trimmed, ASCII case ignored), else the text unchanged.
std::string legacy_preset_name(std::string_view name);

// Any thread; allocates. "presets.txt line {index + 1}: {message}".
std::string preset_line_error(std::size_t line_index, std::string_view message);

// The one lock that serialises preset saves and the migration within the process.
std::mutex& preset_files_mutex();

// migrate_legacy_presets() for a caller that already holds preset_files_mutex().
void migrate_legacy_presets_locked();

}  // namespace vq
