// The Moravel factory presets: the line format of the embedded presets text, its parser, the library
// built from it once per process, and the placing of one modulation connection in the six matrix rows.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/util/json.h"
#include "engine/util/result.h"

namespace vq {

struct MoravelPreset {
  std::string name;
  std::string category;  // one of moravel_preset_categories()
  std::string about;
  std::vector<std::string> tags;
  ParamMap params;  // all 195 parameters
};

// The eleven category words in library order.
std::span<const std::string_view> moravel_preset_categories();

// Any thread; allocates. The presets of a text in the presets line format, or
// "presets.txt line {n}: {sentence}" for the first line that fails.
Result<std::vector<MoravelPreset>> moravel_presets_parse(std::string_view text);

// Any thread; the first call parses the embedded text (others wait), later calls only read. A text that
// does not parse is a broken invariant: the program stops with the line's sentence.
const std::vector<MoravelPreset>& moravel_presets_library();

// The embedded presets text (static data, generated from presets.txt at build time).
std::string_view moravel_presets_text();

enum class MoravelModField : uint8_t { Src = 0, Dst = 1, Amount = 2, Wheel = 3 };

// "mod{n}_src" and so on, n = 1..6.
std::string moravel_mod_key(int row, MoravelModField field);
// Any thread; allocates. The first matrix row that joins this source to this destination, or none.
std::optional<int> moravel_find_mod_row(const ParamMap& map, double src, double dst);
// The first row whose source or destination is none or whose amount is 0, or none.
std::optional<int> moravel_free_mod_row(const ParamMap& map);
// Any thread; allocates. Places {"from", "to", "amount", "wheel"} in the matrix; unchanged on error.
Result<bool> moravel_apply_mods(ParamMap& map, const Json& connection);

}  // namespace vq
