// Reading kit pack archives (zip, stored or DEFLATE entries, no zip64) held in memory: the directory
// first, with every bound checked in 64 bits and the declared sizes capped, then each entry streamed
// out in pieces with its CRC-32 checked. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/util/result.h"

namespace vq {

struct ZipLimits {
  uint64_t max_entries = 65535;
  uint64_t max_entry_bytes = 1ull << 30;    // one file, uncompressed
  uint64_t max_total_bytes = 2ull << 30;    // every file together, uncompressed
  uint64_t max_reserve_bytes = 1ull << 20;  // reserved up front whatever an entry declares
  // An entry that unpacks to more than this many times its packed size and more than the floor below
  // is refused: a small download must not fill the disk.
  uint64_t max_ratio = 200;
  uint64_t ratio_floor_bytes = 64ull << 20;
};

struct ZipEntryInfo {
  std::string name;  // UTF-8 (invalid bytes replaced), "\" as "/"
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  uint64_t data_offset = 0;
  bool link = false;  // a symbolic link made on a Unix system: its data is the link's target
};

struct ZipEntry {
  std::string name;
  std::vector<uint8_t> data;
};

// The files of the archive in directory order (folders left out), or the first failure.
Result<std::vector<ZipEntryInfo>> zip_directory(std::span<const uint8_t> archive,
                                                const ZipLimits& limits = {});
// Streams one entry's bytes to `sink` in pieces; a sentence from the sink (it knows where the bytes go and
// why they could not) stops the entry and is returned as it is. None on success, else the sentence.
using ZipSink = std::function<std::optional<std::string>(std::span<const uint8_t>)>;
std::optional<std::string> zip_extract(std::span<const uint8_t> archive, const ZipEntryInfo& entry,
                                       const ZipSink& sink);
// Every file in memory (for small archives and tests).
Result<std::vector<ZipEntry>> read_zip(std::span<const uint8_t> archive, const ZipLimits& limits = {});

}  // namespace vq
