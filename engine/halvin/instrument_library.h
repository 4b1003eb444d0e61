// The instrument library: its folder, the installed instruments, finding one by folder or typed name,
// the checks of a manifest, and the player's state document. Main or command threads; allocates and
// reads files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/halvin/manifest.h"

namespace vq {

// Whether a listing sizes each instrument's folder, one stat per file: the instruments list shows the
// sizes; picking a new instance's instrument or finding one by its text never reads them.
enum class InstrumentSizes { read, skip };

struct InstalledInstrument {
  std::string id;
  std::string name;
  std::string family;
  std::string profile;
  std::string about;
  std::vector<std::string> tags;
  std::string license;
  std::string credit;
  std::vector<std::string> outputs;
  std::vector<std::string> articulations;  // ids of the selectable sustain and oneshot articulations
  std::vector<std::string> strings;        // names of the fretted block's strings
  std::filesystem::path folder;
  std::optional<std::filesystem::path> thumb;
  uint64_t samples = 0;   // Sample records over the whole manifest
  uint64_t bytes = 0;     // size on disk of everything under the folder; 0 with InstrumentSizes::skip
  uint64_t problems = 0;  // instrument_problems without the sample check
  std::array<uint8_t, 2> range{0, 127};
};

// VELQUOR_INSTRUMENTS_DIR when set and not empty, else Music/Velquor/Instruments.
std::filesystem::path instruments_dir();
// True when folder/instrument.json is a regular file (a link to one counts).
bool folder_holds_instrument(const std::filesystem::path& folder);
// Instruments in the folder and one level deeper, sorted by Unicode lower-cased name (stable).
std::vector<InstalledInstrument> instrument_library_list(const std::filesystem::path& library,
                                                         InstrumentSizes sizes = InstrumentSizes::read);
// The instrument at `query` taken as a folder, else the one whose id or name slug equals (or, when
// only one does, contains) the query's slug. Its bytes are not read (InstrumentSizes::skip).
std::optional<InstalledInstrument> instrument_find(const std::filesystem::path& library,
                                                   std::string_view query);
InstalledInstrument instrument_info_build(const std::filesystem::path& folder,
                                          const InstrumentManifest& manifest,
                                          InstrumentSizes sizes = InstrumentSizes::read);
// "C-1" for 0, "C4" for 60, "G9" for 127.
std::string note_name(int note);
// Unicode lower case, then only letters and digits kept.
std::string articulation_slug(std::string_view text);
// Sentences for a person; sample files are checked only when a folder is given.
std::vector<std::string> instrument_problems(const InstrumentManifest& manifest,
                                             const std::optional<std::filesystem::path>& folder);

struct SampledState {
  std::optional<std::string> instrument;  // folder path
  std::optional<std::string> id;
  std::optional<std::string> articulation;
};
// One JSON object with the three keys as strings or null; anything else (duplicates included) reads as
// the empty state.
SampledState sampled_state_read(const std::optional<std::string>& text);
// None when sampled_state_read reads `text` as a state, else why it would take the empty state.
std::optional<std::string> sampled_state_fault(std::string_view text);
// Compact, keys in the order instrument, id, articulation; none when all three are absent.
std::optional<std::string> sampled_state_write(const SampledState& state);
// The state's folder when it holds an instrument, else the library's instrument named by the id or by
// the folder's last component.
std::optional<std::filesystem::path> instrument_resolve(const SampledState& state);

}  // namespace vq
