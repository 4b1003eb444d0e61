// The editor size of a row, the clamp and the size registry.
#include "clap-plugins/gui/sizes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "clap-plugins/src/rows.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

// Works out how large an editor opens and how far it may be resized, and remembers the last size
// of each row for the life of the process. A row's minimum comes from its panel's size rule, asked
// again on each use. Sizes are held in points and work areas in pixels, so the scale has to be
// chosen before the opening size can be fitted. The remembered sizes sit in one list behind one
// mutex, which lookup and store both hold for their whole search.
struct Entry {
  std::string id;
  uint32_t w = 0;
  uint32_t h = 0;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// Allocated once and never freed, so the list is not destroyed at process exit. Callers hold the
// registry mutex while they use the reference.
std::vector<Entry>& registry() {
  static std::vector<Entry>& entries = *new std::vector<Entry>();
  return entries;
}

}  // namespace

PanelRow panel_row(std::string_view row_id) { return PanelRow{row_id, is_effect_row(row_id)}; }

EditorSizeSpec editor_size_spec(std::string_view row_id) { return panel_size_spec(panel_row(row_id)); }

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

double editor_opening_scale(std::optional<double> desktop, uint32_t width, uint32_t height,
                            std::optional<std::pair<uint32_t, uint32_t>> work_area) {
  if (!desktop || !std::isfinite(*desktop)) return 1.0;
  // Rounds to the nearest quarter: 1.3 gives 5.2, then 5, then 1.25.
  double scale = std::clamp(std::round(*desktop * 4.0) / 4.0, 1.0, kEditorMaxScale);
  if (!work_area) return scale;
  // With 1280 x 800 points at 1.5 and an area of 1920 x 1032, the height of 1200 is too tall; at
  // 1.25 it is 1000 and the loop stops. Quarters are exact in binary, so the steps land on 1.0
  // itself.
  while (scale > 1.0 &&
         (to_physical(width, scale) > work_area->first || to_physical(height, scale) > work_area->second))
    scale -= 0.25;
  return scale;
}

std::optional<std::pair<uint32_t, uint32_t>> editor_room(
    std::optional<std::pair<uint32_t, uint32_t>> work_area) {
  if (!work_area) return std::nullopt;
  const uint32_t h = work_area->second;
  // A height of 1080 leaves 1032. One of 96 or less is kept whole, which also keeps the unsigned
  // subtraction from wrapping.
  return std::make_pair(work_area->first, h > 2 * kHostTitleBarAllowance ? h - kHostTitleBarAllowance : h);
}

std::pair<uint32_t, uint32_t> editor_opening_size(std::string_view row_id, uint32_t width, uint32_t height,
                                                  double scale,
                                                  std::optional<std::pair<uint32_t, uint32_t>> work_area) {
  // Written as a negation so that a NaN scale is turned away along with zero and negative ones,
  // before the division below.
  if (!work_area || !(scale > 0.0)) return {width, height};
  const EditorSizeSpec spec = editor_size_spec(row_id);
  // Rounded down: a side rounded up to the next point could pass the area by a pixel.
  const auto room = [scale](uint32_t pixels) {
    return static_cast<uint32_t>(std::floor(static_cast<double>(pixels) / scale));
  };
  // The minimum is applied last and wins, so the result can still be larger than the work area.
  return {std::max(std::min(width, room(work_area->first)), spec.min_width),
          std::max(std::min(height, room(work_area->second)), spec.min_height)};
}

uint32_t to_physical(uint32_t logical, double scale) {
  return round_saturate<uint32_t>(static_cast<double>(logical) * scale);
}

// Does not always undo to_physical below a scale of 1: at 0.5, 801 points become 401 pixels, which
// come back as 802.
uint32_t to_logical(uint32_t physical, double scale) {
  return round_saturate<uint32_t>(static_cast<double>(physical) / scale);
}

}  // namespace vq
