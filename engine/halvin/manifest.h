// instrument.json: the in-memory records of an instrument folder's description, their strict reader,
// the normalisation every reader applies, and the writer and saver the SFZ import uses.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/library_header.h"
#include "engine/util/result.h"

namespace vq {

struct StringDef {
  std::string name;
  uint8_t open = 0;  // MIDI note of the open string
};

struct Fretted {
  std::vector<StringDef> strings;
  uint8_t frets = 24;
};

struct Position {
  uint8_t string = 0;  // index into Fretted::strings
  uint8_t fret = 0;
};

struct Sample {
  std::map<std::string, std::string> files;  // output name -> file path
  float gain_db = 0.0f;
  float tune_cents = 0.0f;
  std::optional<std::array<uint64_t, 2>> loop_frames;  // start, end (exclusive), file frames
  std::optional<float> peak_db;
  std::optional<uint8_t> heard_vel;
  std::optional<uint8_t> root;
  std::optional<uint64_t> offset;
  std::optional<uint64_t> end;
};

struct Layer {
  std::array<uint8_t, 2> vel{0, 0};
  std::vector<Sample> rr;
};

struct Zone {
  uint8_t root = 0;
  std::optional<std::array<uint8_t, 2>> keys;
  std::optional<Position> position;
  std::optional<std::string> pedal;
  std::optional<uint8_t> from;
  std::vector<Layer> layers;
};

struct Articulation {
  std::string id;
  std::string name;
  std::string kind;
  std::string mode = "switch";
  std::optional<uint8_t> keyswitch;
  std::optional<std::string> for_id;  // the key `for`
  std::optional<std::string> on;
  std::optional<std::string> via;
  std::vector<Zone> zones;
};

struct Art {
  std::string hero, thumb, backdrop, accent;
  std::vector<std::string> palette;
  std::string credit, about;
};

// The header (format, id, name, tags, about, license, credit, source), then the instrument's own fields.
struct InstrumentManifest : LibraryHeader {
  std::string profile = "generic";
  std::string family;
  std::vector<std::string> outputs;  // "main" after reading when the file gives none
  std::array<uint8_t, 2> range{0, 127};
  float level_db = 0.0f;
  std::optional<Fretted> fretted;
  std::vector<Articulation> articulations;
  std::map<std::string, double> play;
  std::map<std::string, std::string> made;
  std::optional<Art> art;
};

// Nesting deeper than this is refused as not a valid instrument (the format itself nests ten levels).
inline constexpr int kManifestMaxDepth = 64;

// Reads folder/instrument.json (a link to a regular file is followed), fills id, name and outputs and
// normalises the articulations. Errors: "cannot read {path}: {reason}" and
// "{path} is not a valid instrument: {message} at line {l} column {c}". Any thread; allocates; never
// throws. A file over kInstrumentManifestLimit is refused unread.
inline constexpr uint64_t kInstrumentManifestLimit = 64ull << 20;
Result<InstrumentManifest> instrument_manifest_read(const std::filesystem::path& folder);
// The same rules over a document already in memory; `path_text` names it in the messages.
Result<InstrumentManifest> instrument_manifest_parse(std::string_view text,
                                                     const std::filesystem::path& folder,
                                                     const std::string& path_text);

// Drops layers without takes, sorts layers by low velocity, drops empty zones and sorts zones by root and
// string (stable, in place).
void manifest_normalize(std::vector<Articulation>& articulations);

// The document as the writer lays it out. Any thread; allocates.
std::string instrument_manifest_write(const InstrumentManifest& manifest);
// Creates the folder, writes instrument.json.tmp and renames it onto instrument.json; an error text on
// failure (the old document stays intact).
std::optional<std::string> instrument_manifest_save(const std::filesystem::path& folder,
                                                    const InstrumentManifest& manifest);

}  // namespace vq
