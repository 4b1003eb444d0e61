// The online list of kit packs ("index.json" under the packs URL), with a process-wide memo and a
// cache file in the kits folder for offline calls. Any thread but the audio thread; blocks online.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/result.h"

namespace vq {

struct PackInfo {
  std::string id;
  std::string name;
  std::string category;
  std::vector<std::string> tags;
  std::string about;
  std::string license;
  std::string credit;
  uint64_t bytes = 0;  // size of the zip; 0: not given
  std::string sha256;  // hex; empty: not given
};

// An index document: a JSON array of pack objects. The error is the reader's description.
Result<std::vector<PackInfo>> pack_index_parse(std::string_view text);
// Online: fetches "{url}index.json", writes the cache file and the memo. Offline: the memo or the cache
// file for this URL, else the empty list (never fails). The cache file keeps the URL without its user
// name and password.
Result<std::vector<PackInfo>> pack_index_fetch(const std::filesystem::path& kits, const std::string& url,
                                               bool online);
// Drops what offline calls give for this URL (the memo and the cache file), so that the next call goes
// online: a pack no longer matched the index they kept.
void pack_index_forget(const std::filesystem::path& kits, const std::string& url);

}  // namespace vq
