// The 49-row plug-in table, the once-per-process row selection and the plug-in id rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

inline constexpr std::string_view kPluginIdPrefix = "org.velquor.";
inline constexpr std::string_view kMakerUrl = "https://velquor.org";
inline constexpr std::string_view kVendor = "Velquor";
inline constexpr std::string_view kVersion = "1.3.0";

enum class RowKind : uint8_t { Instrument = 0, AudioEffect = 1, NoteEffect = 2 };

struct PluginRow {
  std::string id;                     // also the device kind
  std::string code;                   // four characters, the AUv2 subtype
  std::vector<std::string> features;  // CLAP feature words, without the kind word
  std::string vst3_category;          // "Main|Sub"
  RowKind kind = RowKind::AudioEffect;
};

// Built once on first use, from any thread; never freed.
std::span<const PluginRow> plugin_rows();
// Selects the row once per process; true when the selected row is this id's row (null, invalid UTF-8
// or an unknown id give false). Any thread; no allocation after the table is built.
bool select_plugin_row(const char* id);
// The selected row's index, none before a successful selection. Any thread; lock-free.
std::optional<size_t> selected_row();
// The row's plug-in id: the prefix and the id, or "community." and the rest for "vlq:" rows.
// Any thread; allocates.
std::string plugin_id(const PluginRow& row);
// Audio effects that take a second input as their key (the vocoder's is its carrier). Any thread.
bool has_external_sidechain(const PluginRow& row);
// Rows without a branded editor of their own (exact bytes). Any thread; no allocation.
bool is_effect_row(std::string_view id);
// Rows with a branded editor of their own (exact bytes). Any thread; no allocation.
bool has_branded_editor(std::string_view id);
// Rows whose parameter values snap to the steps of the hardware they model (exact bytes). Any thread.
bool snaps_to_classic_steps(std::string_view id);
// Audio effects that AU hosts list as music effects ("aumf", notes in as well) rather than "aufx".
// Any thread.
bool is_au_music_effect(const PluginRow& row);
// The first row whose plug-in id equals `id` byte for byte. Any thread; allocates while comparing.
std::optional<size_t> row_index_of_plugin_id(std::string_view id);

}  // namespace vq
