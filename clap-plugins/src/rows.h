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
// Selects the row once per process; true when the selected row is this id's row.
bool select_plugin_row(const char* id);
std::optional<size_t> selected_row();
std::string plugin_id(const PluginRow& row);
bool has_external_sidechain(const PluginRow& row);
bool is_effect_row(std::string_view id);
// Strict UTF-8 check used wherever a host hands us a text.
bool is_valid_utf8(std::string_view s);

}  // namespace vq
