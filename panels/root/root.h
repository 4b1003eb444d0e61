// The editor root: the panel of the row's kind above a 22-point footer with the last command error and
// the link "made by Velquor, the free DAW". Rows whose panels are not built yet get a stand-in panel:
// the row's name and its parameters as sliders.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "panels/port/context.h"
#include "panels/root/panel_state.h"

namespace vq {

struct EditorPalette {
  uint32_t background = 0;
  uint32_t line = 0;
  uint32_t muted = 0;
  uint32_t text = 0;
};

// The footer's height in points, below every panel.
inline constexpr float kFooterHeight = 22.0f;
inline constexpr std::string_view kFooterLinkText = "made by Velquor, the free DAW";

// "#rrggbb" or "#rrggbbaa" (the colour premultiplied by its alpha), else the fallback. Any thread.
uint32_t parse_hex_colour(const std::optional<std::string>& text, uint32_t fallback);

// The palette of a panel kind; the layout kind's background comes from its colour text.
EditorPalette editor_palette(const PanelState& panel);

// Draws the root into the current toolkit window covering (0, 0)..(width, height) points.
// Main thread, inside the toolkit's pass.
void editor_root(PanelState& panel, PanelContext& ctx, const EditorPalette& palette, float width,
                 float height);

// Lets go of what the panel's pointer still holds (a held audition), as a release would: the editor is
// torn down or hidden and no frame will see the pointer come up. Main thread, outside the toolkit's pass.
void editor_root_let_go(PanelState& panel, PanelContext& ctx);

// The stand-in panel: the row's display name and one slider per parameter, writing with gestures.
void stand_in_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, uint32_t text_colour);

}  // namespace vq
