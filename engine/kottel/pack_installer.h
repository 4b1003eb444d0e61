// Installing kit packs: the index entry, the download capped at the index size, the size and SHA-256
// tests, the archive streamed into a staging folder of its own, the kit check, and the swap into place.
// One "kottel-pack-install" thread per request; the status of every pack in a process-wide map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/kottel/zip_reader.h"
#include "engine/net/download.h"
#include "engine/util/result.h"

namespace vq {

struct PackStatus {
  std::string id;
  std::string
      stage;  // downloading, verifying, unpacking, done, failed; damaged: its folder's kit is unreadable
  std::string name;
  std::optional<std::string> error;
  std::optional<std::filesystem::path> path;
  uint64_t bytes = 0;
  uint64_t total = 0;
  bool missing = false;
};

// Records the request and starts its thread; a request in the same words as an install still running is
// ignored. Two installs of one pack never share folders: one that names the pack otherwise (its name, in
// another case) waits for the running one and ends as it does. Any thread; never waits. `fetch` are the
// download's limits (tests shorten them); its body cap is the index size when the index gives one.
void pack_install_start(const std::filesystem::path& kits, const std::string& url, const std::string& id,
                        const FetchLimits& fetch = {});
// The whole install on the caller's thread: the kit folder, or the sentence.
Result<std::filesystem::path> install_pack(const std::filesystem::path& kits, const std::string& url,
                                           const std::string& id, const ZipLimits& limits = {},
                                           const FetchLimits& fetch = {});
std::optional<PackStatus> pack_install_status(std::string_view id);
std::vector<PackStatus> pack_install_statuses();

// "boom-room" -> "Boom Room".
std::string slug_words(std::string_view text);
std::string kit_move_error(const std::error_code& ec);
// The file an install leaves in the kit folder, holding the pack id: a folder without it (or with
// another id) is the user's and is never replaced by an install.
inline constexpr std::string_view kPackMarker = ".velquor-pack";
// The pack id in `folder`'s marker, or none. Any thread; reads a file.
std::optional<std::string> pack_marker_id(const std::filesystem::path& folder);
// Puts the kit folder `fresh` (a sibling being built) in place of `target` through `folder_swap`, the
// old kit set aside as ".replaced-{name}-{pid}-{n}" (the kit library's scan clears such leftovers).
// None, or the sentence.
std::optional<std::string> kit_folder_replace(const std::filesystem::path& fresh,
                                              const std::filesystem::path& target);

}  // namespace vq
