// Importing one SFZ file into the instrument library: parse, map, optionally copy the samples as
// 48 kHz 24-bit FLAC, save instrument.json and the import report. Command threads; allocates; I/O.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/halvin/manifest.h"
#include "engine/util/json.h"
#include "engine/util/result.h"

namespace vq {

struct SfzImportOptions {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> license;
  std::optional<std::string> credit;
  bool copy = false;
};

struct ArticulationSummary {
  std::string id;
  std::string name;
  std::string kind;
  std::optional<uint8_t> keyswitch;
  std::optional<std::string> for_id;
  uint64_t zones = 0;
  uint64_t layers = 0;
  uint64_t round_robins = 0;
};

struct SfzImportReport {
  std::string sfz;
  uint64_t regions = 0;
  uint64_t imported_regions = 0;
  std::map<std::string, uint64_t> skipped;
  std::string profile;
  std::string family;
  std::array<uint8_t, 2> range{0, 127};
  std::vector<ArticulationSummary> articulations;
  std::map<std::string, uint64_t> used;
  std::map<std::string, uint64_t> ignored;
  std::vector<std::string> ignored_control;
  std::map<std::string, uint64_t> skipped_headers;
  std::vector<std::string> notes;
  std::vector<std::string> missing_files;
  uint64_t files = 0;
};

struct SfzImportResult {
  std::filesystem::path folder;
  InstrumentManifest manifest;
  SfzImportReport report;
};

// Split at ' ', '-', '.', '_'; each piece's first character upper-cased; joined with single spaces.
std::string title_words(std::string_view text);
// The file name without its last extension (a leading dot starts none).
std::string sfz_file_stem(const std::filesystem::path& path);
// The report as sfz-import.json lays it out.
std::string sfz_import_report_text(const SfzImportReport& report);
// The same record as a JSON object (keys in byte order), for command replies.
Json sfz_import_report_json(const SfzImportReport& report);

// The library folder name an import with these options writes; empty when it needs an id.
std::string sfz_import_slug(const std::filesystem::path& sfz, const SfzImportOptions& options);

Result<SfzImportResult> sfz_import(const std::filesystem::path& sfz, const std::filesystem::path& library,
                                   const SfzImportOptions& options);

}  // namespace vq
