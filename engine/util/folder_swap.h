// File-system helpers for folders built beside their final place: a hidden sibling name, and the swap
// that puts a finished folder where an older one stood without losing the older one on failure.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace vq {

// A hidden sibling name in `parent` that does not exist yet: "{prefix}{pid}-{n}", the writer's process
// id and a count, so a scan can tell a dead writer's leftovers from a live one's. Any thread.
std::filesystem::path hidden_sibling(const std::filesystem::path& parent, std::string_view prefix);

struct FolderSwapFailure {
  bool moving_in =
      false;  // false: the old folder could not be set aside; true: the new one could not move in
  std::error_code error;
};

// Puts the folder `fresh` in place of `target`. An existing `target` is first renamed to `aside` (a
// leftover at `aside` is removed before) and deleted only once `fresh` is in; when `fresh` cannot move
// in, the old folder is put back. `fresh` is left where it is on failure. Any thread; blocks on the disk.
std::optional<FolderSwapFailure> folder_swap(const std::filesystem::path& fresh,
                                             const std::filesystem::path& target,
                                             const std::filesystem::path& aside);

}  // namespace vq
