// Editor sizes: each row's default and minimum in logical points, the shared maximum, the clamp, the
// process-wide registry of the last size set per row, and the physical-pixel conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vq {

struct EditorSizeSpec {
  uint32_t default_width = 0;
  uint32_t default_height = 0;
  uint32_t min_width = 0;
  uint32_t min_height = 0;
};

inline constexpr uint32_t kEditorMaxWidth = 2400;
inline constexpr uint32_t kEditorMaxHeight = 1500;

// The rule of a layout-driven panel of the given layout size [w, h]. Any thread; no allocation.
EditorSizeSpec layout_size_spec(float w, float h);
// The community layout's size for a row, none for rows without one (no layout documents exist yet).
// Any thread.
std::optional<std::pair<float, float>> panel_layout_size(std::string_view row_id);
// The row's size rule, computed afresh on each call. Any thread; no allocation.
EditorSizeSpec editor_size_spec(std::string_view row_id);
// Width to min..2400, height to min..1500 with the row's minima. Any thread.
std::pair<uint32_t, uint32_t> editor_size_clamp(std::string_view row_id, uint32_t w, uint32_t h);

// The size last stored for the row in this process. Any thread; takes the registry lock.
std::optional<std::pair<uint32_t, uint32_t>> editor_size_lookup(std::string_view row_id);
// Overwrites or appends the row's entry. Any thread; takes the registry lock; may allocate.
void editor_size_remember(std::string_view row_id, uint32_t w, uint32_t h);

// round(v × scale) (halves away from zero) saturated to 0..2^32-1; NaN gives 0.
uint32_t to_physical(uint32_t logical, double scale);
// round(v / scale) saturated likewise.
uint32_t to_logical(uint32_t physical, double scale);

}  // namespace vq
