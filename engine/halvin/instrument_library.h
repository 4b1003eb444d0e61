// The instrument library folder and its installed instruments (what the shell needs to seed Halvin).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vq {

struct InstalledInstrument {
  std::string id;
  std::string name;
  std::filesystem::path folder;
};

// VELQUOR_INSTRUMENTS_DIR when set and not empty, else Music/Velquor/Instruments.
std::filesystem::path instruments_dir();
// Every sub-folder (and one level deeper) holding an instrument.json, sorted; empty when none.
std::vector<InstalledInstrument> instrument_library_list(const std::filesystem::path& folder);

struct SampledState {
  std::optional<std::string> instrument;
  std::optional<std::string> id;
  std::optional<std::string> articulation;
};
SampledState sampled_state_read(const std::optional<std::string>& text);
std::string sampled_state_write(const SampledState& state);

}  // namespace vq
