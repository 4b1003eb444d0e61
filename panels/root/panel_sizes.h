// The size each panel asks for: default and minimum in logical points by row, the rule of a
// layout-driven panel, and the community layout sizes it is drawn from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "panels/root/panel_state.h"

namespace vq {

struct EditorSizeSpec {
  uint32_t default_width = 0;
  uint32_t default_height = 0;
  uint32_t min_width = 0;
  uint32_t min_height = 0;
};

// A row's own size rule.
struct PanelSizeRule {
  std::string_view id;
  EditorSizeSpec size;
};
// The rows with a size rule of their own, in the order they are matched. Any thread; no allocation.
std::span<const PanelSizeRule> panel_size_rules();

// The rule of a layout-driven panel of the given layout size [w, h]. Any thread; no allocation.
EditorSizeSpec layout_size_spec(float w, float h);
// The community layout's size for a row ("vlq:" ids), none for every other row. Main thread; builds the
// layout and drops it.
std::optional<std::pair<float, float>> panel_layout_size(std::string_view row_id);
// The row's size rule: its layout's, else its own, else the plain-effect or the general one. Main thread;
// allocates only for a layout row.
EditorSizeSpec panel_size_spec(const PanelRow& row);

}  // namespace vq
