// Editor sizes: each row's default and minimum in logical points (as its panel asks), the shared maximum,
// the clamp, the process-wide registry of the last size set per row, and the physical-pixel conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "panels/root/panel_sizes.h"
#include "panels/root/panel_state.h"

namespace vq {

inline constexpr uint32_t kEditorMaxWidth = 2400;
inline constexpr uint32_t kEditorMaxHeight = 1500;

// The scales set_scale takes; hosts send 1 to 3. Far past them a GL driver cannot draw the surface
// (Mesa crashes past 16,384 pixels a side), and the toolkit's FreeType builder writes past its glyph
// buffer (256 KiB a glyph) from a scale of about 7; near zero the fonts shrink to nothing and baking
// them crashes.
inline constexpr double kEditorMinScale = 0.25;
inline constexpr double kEditorMaxScale = 4.0;

// The scale an editor opens at until the host sets one: the desktop's (an X11 host seldom passes its
// own, as a Windows host does), in quarter steps so that the common scalings draw on whole pixels,
// never below 1 (a server that reports its screen's measured dpi, 90 or 101, is a plain desktop) and
// at most the largest scale set_scale takes; 1 without a desktop scale. Lowered a quarter at a time
// (never below 1) while the editor's opening size in points, `width` by `height`, would not fit the
// desktop's work area at it: 1280 x 800 points at 150 % are taller than a 1080-pixel screen.
double editor_opening_scale(std::optional<double> desktop, uint32_t width = 0, uint32_t height = 0,
                            std::optional<std::pair<uint32_t, uint32_t>> work_area = std::nullopt);

// The room an editor's window has in the desktop's work area: its height less a host window's title bar
// and frame, which the work area does not count (a window manager keeps the title bar on the screen and
// pushes the rest past its foot).
inline constexpr uint32_t kHostTitleBarAllowance = 48;  // pixels
std::optional<std::pair<uint32_t, uint32_t>> editor_room(
    std::optional<std::pair<uint32_t, uint32_t>> work_area);

// The size in points an editor of `row_id` opens at: `width` by `height` (its default or the size last
// set), each side cut to what the work area holds at `scale` but never below the row's minimum: 1280 x
// 800 points are taller than a 1366 x 768 laptop's screen, and a window past the screen's edge hides
// its footer. Unchanged without a work area.
std::pair<uint32_t, uint32_t> editor_opening_size(std::string_view row_id, uint32_t width, uint32_t height,
                                                  double scale,
                                                  std::optional<std::pair<uint32_t, uint32_t>> work_area);

// What the shell knows of a row that decides its panel. Any thread.
PanelRow panel_row(std::string_view row_id);
// The row's size rule, computed afresh on each call. Any thread; allocates only for a layout row.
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
