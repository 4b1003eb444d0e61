// Size rules by row.
#include "panels/root/panel_sizes.h"

#include <algorithm>

#include "engine/util/saturate.h"
#include "panels/layout/layout_style.h"
#include "panels/layout/panel_layout.h"
#include "panels/root/root.h"
#include "panels/root/root_style.h"

namespace vq {

namespace {

// First match wins; rows not listed fall to the effect-row and general rules below.
constexpr PanelSizeRule kRules[] = {
    {"nolla", {1200, 760, 980, 620}},     {"wexl", {1280, 800, 1140, 700}},
    {"yorl", {1280, 800, 1180, 760}},     {"moravel", {1280, 800, 1260, 760}},
    {"gravik", {1280, 800, 1160, 740}},   {"vocoder", {1040, 640, 820, 500}},
    {"kottel", {1280, 800, 1240, 760}},   {"fenwyr", {1280, 800, 1100, 700}},
    {"sampled", {1280, 800, 960, 600}},   {"pellam", {1180, 760, 980, 640}},
    {"thessel", {1180, 760, 960, 620}},   {"peregal", {1040, 600, 820, 460}},
    {"resonance", {1040, 640, 800, 480}}, {"synth", {1280, 800, 900, 560}},
    {"drums", {1280, 800, 900, 560}},
};
// The four numbers are default width, default height, minimum width and minimum height.
constexpr EditorSizeSpec kEffectRule{1040, 640, 720, 480};
constexpr EditorSizeSpec kGeneralRule{1280, 800, 900, 560};

}  // namespace

std::span<const PanelSizeRule> panel_size_rules() { return kRules; }

EditorSizeSpec layout_size_spec(float w, float h) {
  using namespace layout_style::canvas;
  using namespace root_style::sizes;
  // Only a NaN differs from itself. std::clamp would hand it through, so it is swapped for the
  // least width first; the height gets the same care.
  const float wc = std::clamp(w != w ? kLeastWidth : w, kLeastWidth, kMostWidth);
  const float hc = std::clamp(h != h ? kLeastHeight : h, kLeastHeight, kMostHeight);
  const float shown = std::clamp(wc, kShownLeast, kShownMost);
  EditorSizeSpec s;
  s.default_width = round_saturate<uint32_t>(shown);
  // The height follows the shown width so that the layout keeps its proportions, with the footer
  // added below. A 2000 x 1000 layout shown 1000 wide would ask for 500 plus the footer height.
  const uint32_t height = round_saturate<uint32_t>(shown * hc / wc + kFooterHeight);
  // This clamp comes after the scaling, so a very tall or very flat layout gives up its
  // proportions here.
  s.default_height = std::clamp<uint32_t>(height, kDefaultHeightLeast, kDefaultHeightMost);
  s.min_width = kMinWidth;
  s.min_height = kMinHeight;
  return s;
}

std::optional<std::pair<float, float>> panel_layout_size(std::string_view row_id) {
  // Built afresh and dropped at once: the size rule is asked at creation and at every resize.
  const std::optional<PanelLayout> layout = load_panel_layout(row_id);
  if (!layout) return std::nullopt;
  return std::make_pair(layout->spec.size[0], layout->spec.size[1]);
}

EditorSizeSpec panel_size_spec(const PanelRow& row) {
  if (const auto layout = panel_layout_size(row.id)) return layout_size_spec(layout->first, layout->second);
  // A listed row keeps its own rule even when it is a plain effect: "resonance" has a minimum of
  // 800 x 480, where kEffectRule would give 720 x 480.
  for (const auto& r : kRules)
    if (r.id == row.id) return r.size;
  return row.effect ? kEffectRule : kGeneralRule;
}

}  // namespace vq
