// Yorl factory presets: the line-oriented presets text, its parser and the library built from the
// built-in text once per process.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/util/result.h"

namespace vq {

inline constexpr size_t kYorlMaxPresetTables = 3;

// One preset. The texts are slices of the text it was parsed from, which must outlive it.
struct FactoryPreset {
  std::vector<std::string_view> tags;
  std::vector<std::string_view> tables;  // keys of embedded resampled tables for the user slots, at most 3
  std::string_view name;
  std::string_view category;  // one of yorl_preset_categories()
  std::string_view description;
  ParamMap settings;  // sparse: only values that differ from their row's default
};

// The 23 category words, in the order the presets text uses them.
std::span<const std::string_view> yorl_preset_categories();

// Any thread; allocates. The presets of `text` in text order, or "presets.txt line {n}: {problem}" for the
// first line that fails.
Result<std::vector<FactoryPreset>> yorl_presets_parse(std::string_view text);

// Any thread; allocates. One key=value of a setting line once the section has made the full name.
std::optional<std::string> yorl_preset_set(ParamMap& settings, std::string_view name, std::string_view value);

// Any thread; the first call parses the built-in text (others wait), later calls only read. The factory
// presets; empty when the built-in text does not parse.
std::span<const FactoryPreset> yorl_preset_library();

// The built-in presets text (static data: yorl/factory_presets.txt, embedded by the build).
std::string_view yorl_factory_presets_text();

}  // namespace vq
