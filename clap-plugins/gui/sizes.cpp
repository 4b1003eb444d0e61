// Size rules by row id and the size registry.
#include "clap-plugins/gui/sizes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "engine/util/saturate.h"
#include "panels/root/root.h"

namespace vq {

namespace {

struct SizeRule {
  std::string_view id;
  EditorSizeSpec size;
};

// First match wins; rows not listed fall to the effect-row and general rules below.
constexpr SizeRule kRules[] = {
    {"nolla", {1200, 760, 980, 620}},     {"wexl", {1280, 800, 1140, 700}},
    {"yorl", {1280, 800, 1180, 760}},     {"moravel", {1280, 800, 1260, 760}},
    {"gravik", {1280, 800, 1160, 740}},   {"vocoder", {1040, 640, 820, 500}},
    {"kottel", {1280, 800, 1240, 760}},   {"fenwyr", {1280, 800, 1100, 700}},
    {"sampled", {1280, 800, 960, 600}},   {"pellam", {1180, 760, 980, 640}},
    {"thessel", {1180, 760, 960, 620}},   {"peregal", {1040, 600, 820, 460}},
    {"resonance", {1040, 640, 800, 480}}, {"synth", {1280, 800, 900, 560}},
    {"drums", {1280, 800, 900, 560}},
};
constexpr EditorSizeSpec kEffectRule{1040, 640, 720, 480};
constexpr EditorSizeSpec kGeneralRule{1280, 800, 900, 560};

struct Entry {
  std::string id;
  uint32_t w = 0;
  uint32_t h = 0;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

EditorSizeSpec layout_size_spec(float w, float h) {
  const float wc = std::clamp(w != w ? 200.0f : w, 200.0f, 2400.0f);
  const float hc = std::clamp(h != h ? 120.0f : h, 120.0f, 1600.0f);
  const float shown = std::clamp(wc, 720.0f, 1200.0f);
  EditorSizeSpec s;
  s.default_width = round_saturate<uint32_t>(shown);
  const uint32_t height = round_saturate<uint32_t>(shown * hc / wc + kFooterHeight);
  s.default_height = std::clamp<uint32_t>(height, 480, 1500);
  s.min_width = 720;
  s.min_height = 480;
  return s;
}

std::optional<std::pair<float, float>> panel_layout_size(std::string_view row_id) {
  // Community layouts are read by the layout-driven panel; until it supplies one, no row has a layout.
  (void)row_id;
  return std::nullopt;
}

EditorSizeSpec editor_size_spec(std::string_view row_id) {
  if (const auto layout = panel_layout_size(row_id)) return layout_size_spec(layout->first, layout->second);
  for (const auto& r : kRules)
    if (r.id == row_id) return r.size;
  return is_effect_row(row_id) ? kEffectRule : kGeneralRule;
}

std::pair<uint32_t, uint32_t> editor_size_clamp(std::string_view row_id, uint32_t w, uint32_t h) {
  const EditorSizeSpec s = editor_size_spec(row_id);
  return {std::min(std::max(w, s.min_width), kEditorMaxWidth),
          std::min(std::max(h, s.min_height), kEditorMaxHeight)};
}

std::optional<std::pair<uint32_t, uint32_t>> editor_size_lookup(std::string_view row_id) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  for (const auto& e : registry())
    if (e.id == row_id) return std::make_pair(e.w, e.h);
  return std::nullopt;
}

void editor_size_remember(std::string_view row_id, uint32_t w, uint32_t h) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  for (auto& e : registry()) {
    if (e.id == row_id) {
      e.w = w;
      e.h = h;
      return;
    }
  }
  registry().push_back(Entry{std::string(row_id), w, h});
}

uint32_t to_physical(uint32_t logical, double scale) {
  return round_saturate<uint32_t>(static_cast<double>(logical) * scale);
}

uint32_t to_logical(uint32_t physical, double scale) {
  return round_saturate<uint32_t>(static_cast<double>(physical) / scale);
}

}  // namespace vq
