#include "engine/yorl/presets_alias.h"

#include <array>
#include <utility>

#include "engine/util/text.h"

namespace vq {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kOldNames = {{
    {"Moog Bass", "Ladder Bass"},
    {"Wurli", "Reed Piano"},
}};

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string yorl_preset_alias(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  for (const auto& [old_name, new_name] : kOldNames) {
    if (ascii_iequal(t, old_name)) return std::string(new_name);
  }
  return std::string(text);
}

}  // namespace vq
