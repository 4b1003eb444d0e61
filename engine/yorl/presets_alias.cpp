#include "engine/yorl/presets_alias.h"

#include <array>
#include <utility>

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

std::string_view trim_ascii_space(std::string_view s) {
  const auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string yorl_preset_alias(std::string_view text) {
  const std::string_view t = trim_ascii_space(text);
  for (const auto& [old_name, new_name] : kOldNames) {
    if (ascii_iequal(t, old_name)) return std::string(new_name);
  }
  return std::string(text);
}

}  // namespace vq
