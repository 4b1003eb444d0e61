// File-system helpers for folders built beside their final place: a hidden sibling name, and the swap
// that puts a finished folder where an older one stood without losing the older one on failure.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vq {

// A hidden sibling name in `parent` that does not exist yet: "{prefix}{pid}-{n}", the writer's process
// id and a count, so a scan can tell a dead writer's leftovers from a live one's. Any thread.
std::filesystem::path hidden_sibling(const std::filesystem::path& parent, std::string_view prefix);

// "{prefix}{name}-{pid}-{n}" as hidden_sibling makes them: the name and the writer's process id.
std::optional<std::pair<std::string, pid_t>> leftover_of(std::string_view entry, std::string_view prefix);

struct FolderSwapFailure {
  bool moving_in =
      false;  // false: the old folder could not be set aside; true: the new one could not move in
  std::error_code error;
};

// Which entries of a replaced folder (by file name) move on into the folder that replaces it.
using KeepEntry = bool (*)(const std::filesystem::path& name);

// Moves the entries of `old` that `into` does not have and `keep` names into `into`; false when one that
// should move stayed. Any thread; blocks on the disk.
bool folder_carry(const std::filesystem::path& old, const std::filesystem::path& into, KeepEntry keep);

// Puts the folder `fresh` in place of `target`. An existing `target` is first renamed to `aside` (a
// leftover at `aside` is removed before) and deleted only once `fresh` is in; when `fresh` cannot move
// in, the old folder is put back. `fresh` is left where it is on failure. With `keep`, the old folder's
// entries that `fresh` does not have and `keep` names move into the new one first; should one not move,
// the old folder stays at `aside` rather than lose it. Any thread; blocks on the disk.
std::optional<FolderSwapFailure> folder_swap(const std::filesystem::path& fresh,
                                             const std::filesystem::path& target,
                                             const std::filesystem::path& aside, KeepEntry keep = nullptr);

}  // namespace vq
