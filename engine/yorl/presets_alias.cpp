// The table of old Yorl factory preset names.
#include "engine/yorl/presets_alias.h"

#include <array>
#include <utility>

#include "engine/util/text.h"

namespace vq {
namespace {

// Old name first, present name second. The lookup goes on with the second, so it must match a
// library name after folding.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kOldNames = {{
    {"Moog Bass", "Ladder Bass"},
    {"Wurli", "Reed Piano"},
}};

}  // namespace

std::string yorl_preset_alias(std::string_view text) {
  // Trimming serves the comparison only; a miss returns the text with its outer blanks.
  const std::string_view t = trim_white_space(text);
  for (const auto& [old_name, new_name] : kOldNames) {
    if (equals_ignoring_ascii_case(t, old_name)) return std::string(new_name);
  }
  return std::string(text);
}

}  // namespace vq
